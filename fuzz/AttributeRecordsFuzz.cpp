// libFuzzer target for the decoder of getattrlistbulk's packed records. The
// first four bytes of an input are the record count that the call reported
// (host byte order), the rest is the buffer it filled. The decoder must never
// read outside the buffer (AddressSanitizer sees every byte of the names
// touched below), and what it returns must keep its documented bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "AttributeRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t count = 0;
  std::memcpy(&count, data, sizeof count);
  const std::span<const unsigned char> buffer(data + 4, size - 4);

  std::vector<OstrelCore::RawEntry> entries;
  const std::size_t decoded = OstrelCore::AttributeRecords::parseAttributeRecords(buffer, count, entries);
  if (decoded > count || decoded != entries.size()) std::abort();

  const char* const first = reinterpret_cast<const char*>(buffer.data());
  const char* const last = first + buffer.size();
  unsigned char sum = 0;
  for (const OstrelCore::RawEntry& entry : entries) {
    if (entry.allocatedSize < 0) std::abort();
    if (entry.name.empty()) continue;
    if (entry.name.data() < first || entry.name.data() + entry.name.size() > last) std::abort();
    for (const char c : entry.name) sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(c));
  }
  // Keeps the reads of the names from being optimised away.
  volatile unsigned char sink = sum;
  (void)sink;
  return 0;
}
