// libFuzzer target for the reader of the ncdu export format. Any input must
// either be read or be refused with an NcduImportError; anything else thrown,
// a crash, a leak or undefined behaviour is a finding. What is read must be
// written as an export that reads again, and writing that gives the same text:
// the writer and the reader are checked against each other.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "OstrelCore/NcduExportReader.h"
#include "OstrelCore/NcduExportWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace OstrelCore;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string written;
  try {
    written = NcduExportWriter::write(NcduExportReader::read(text), 0);
  } catch (const NcduImportError&) {
    return 0;  // refused with an error, as any input may be
  }
  try {
    if (NcduExportWriter::write(NcduExportReader::read(written), 0) != written) std::abort();
  } catch (const NcduImportError&) {
    std::abort();  // our own export must read
  }
  return 0;
}
