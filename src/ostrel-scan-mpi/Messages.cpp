/*
 * Implements Messages.h: send, poll and waitFrom move raw bytes between ranks on MPI_COMM_WORLD,
 * with every MPI return code passed through check. Each encoder has a decoder that takes the Wire
 * fields back from the front of its string_view in the order they were written, so field order is
 * the format.
 */
#include "Messages.h"

#include <mpi.h>

#include <climits>
#include <stdexcept>
#include <thread>

#include "Wire.h"

namespace OstrelScanMPI {

void check(int code, const char* what) {
  if (code == MPI_SUCCESS) return;
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  // MPI_Error_string sets length, so the text is cut to what MPI wrote rather than read up to a
  // terminator.
  MPI_Error_string(code, text, &length);
  throw std::runtime_error(std::string("MPI ") + what +
                           " failed: " + std::string(text, static_cast<std::size_t>(length)));
}

void send(int rank, int tag, std::string_view bytes) {
  // MPI_Send takes an int count, so a size above INT_MAX is refused before the cast could wrap.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw std::runtime_error("a message exceeds 2 GiB");
  check(MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, rank, tag, MPI_COMM_WORLD), "send");
}

std::optional<Message> poll(int source) {
  int arrived = 0;
  MPI_Status status;
  // The probe matches any tag. The receive then names the probed source and tag, so it takes the
  // message just probed, into a buffer sized from its count.
  check(MPI_Iprobe(source, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status), "probe");
  if (arrived == 0) return std::nullopt;
  int count = 0;
  check(MPI_Get_count(&status, MPI_BYTE, &count), "count");
  Message message{status.MPI_SOURCE, status.MPI_TAG, std::string(static_cast<std::size_t>(count), '\0')};
  check(MPI_Recv(message.bytes.data(), count, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE),
        "receive");
  return message;
}

Message waitFrom(int source) {
  for (;;) {
    if (std::optional<Message> message = poll(source)) return std::move(*message);
    std::this_thread::sleep_for(kPollPause);
  }
}

std::string startMessage(const std::string& rootPath, const OstrelCore::ScanOptions& options) {
  std::string out;
  Wire::putText(out, rootPath);
  Wire::putNumber(out, options.crossMountPoints ? 1 : 0);
  Wire::putNumber(out, options.includeCloudStorage ? 1 : 0);
  Wire::putNumber(out, options.excludePatterns.size());
  for (const std::string& pattern : options.excludePatterns) Wire::putText(out, pattern);
  return out;
}

std::pair<std::string, OstrelCore::ScanOptions> decodeStart(std::string_view bytes) {
  std::string rootPath = Wire::takeText(bytes);
  // A braced list is evaluated left to right, so the two flags are taken in the order startMessage
  // wrote them.
  OstrelCore::ScanOptions options{.crossMountPoints = Wire::takeNumber(bytes) != 0,
                                  .includeCloudStorage = Wire::takeNumber(bytes) != 0};
  const std::uint64_t patterns = Wire::takeNumber(bytes);
  // The loop also ends once the bytes run out, so a count larger than the patterns sent yields
  // only those present.
  for (std::uint64_t i = 0; i < patterns && !bytes.empty(); ++i)
    options.excludePatterns.push_back(Wire::takeText(bytes));
  return {std::move(rootPath), std::move(options)};
}

std::string workMessage(const std::vector<WorkUnit>& units) {
  std::string out;
  Wire::putNumber(out, units.size());
  for (const WorkUnit& unit : units) {
    Wire::putNumber(out, unit.index);
    Wire::putText(out, unit.path);
  }
  return out;
}

std::vector<WorkUnit> decodeWork(std::string_view bytes) {
  const std::uint64_t count = Wire::takeNumber(bytes);
  // Each unit takes 16 bytes at least: its index and its path's length.
  if (count > bytes.size() / 16) throw std::runtime_error("a message from rank 0 is truncated");
  std::vector<WorkUnit> units(count);
  for (WorkUnit& unit : units) {
    unit.index = Wire::takeNumber(bytes);
    unit.path = Wire::takeText(bytes);
  }
  return units;
}

std::string progressMessage(std::int64_t files, std::int64_t bytes) {
  std::string out;
  Wire::putNumber(out, static_cast<std::uint64_t>(files));
  Wire::putNumber(out, static_cast<std::uint64_t>(bytes));
  return out;
}

std::pair<std::int64_t, std::int64_t> decodeProgress(std::string_view bytes) {
  // Files are taken in a statement of their own so they are read before bytes. Signed and unsigned
  // 64-bit conversions are modular, so a negative count comes back unchanged.
  const auto files = static_cast<std::int64_t>(Wire::takeNumber(bytes));
  return {files, static_cast<std::int64_t>(Wire::takeNumber(bytes))};
}

}  // namespace OstrelScanMPI
