#include "common/mapped_file.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "common/interrupt_cleanup.h"
#include "common/safe_text.h"

#ifdef __linux__
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tavrin {

namespace {

std::atomic<bool> mapping_allowed{false};
thread_local bool checked_reading = false;

}  // namespace

bool detail::checked_mapping_here() { return checked_reading; }

FileReadFailure CheckedMapping::read(const std::string& path) {
  checked_reading = true;
  FileReadFailure failed{};
  try {
    failed = read_whole_file(path, text_);
  } catch (...) {
    checked_reading = false;
    throw;
  }
  checked_reading = false;
  return failed;
}

void allow_mapped_reads(bool allowed) { mapping_allowed.store(allowed); }

bool mapped_reads_allowed() { return mapping_allowed.load(); }

std::string cut_short_message(const std::string& path) {
  return escape_controls(path) +
         ": the file was cut short while it was read -- another process changed it";
}

#ifdef __linux__

namespace {

// The mapped files, in fixed storage the SIGBUS handler reads without allocating or
// locking. A slot is in use while `begin` is not 0; it is filled before `begin` is set.
constexpr int SLOT_COUNT = 64;
constexpr std::size_t MESSAGE_BYTES = 4096 + 128;

struct MappedSlot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};  // the file's pages end here
  std::atomic<bool> checked{false};    // a lost page reads as zeros (CheckedMapping)
  std::atomic<bool> cut{false};        // a page was lost
  std::size_t message_bytes = 0;
  char message[MESSAGE_BYTES] = {};
};

MappedSlot slots[SLOT_COUNT];
std::mutex slots_mutex;  // taken to claim or free a slot (never by the handler)
struct sigaction previous_bus_action {};

// The page size, taken before the handler is installed: sysconf() is not one of the
// calls a signal handler may make.
std::uintptr_t handler_page_bytes = 4096;

// Set by the first thread that ends the process for a cut file.
std::atomic<bool> ending{false};

void on_bus_error(int sig, siginfo_t* info, void* context) {
  // Only a fault has an address; a SIGBUS sent by kill() or raise() does not.
  const bool fault = info != nullptr && info->si_code > 0;
  const auto address = fault ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
  for (MappedSlot& slot : slots) {
    const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (fault && begin != 0 && address >= begin && address < slot.end.load()) {
      if (slot.checked.load()) {
        // Zeros from the lost page to the end of the file's pages; the access is then
        // made again and succeeds.
        const std::uintptr_t from = address & ~(handler_page_bytes - 1);
        if (::mmap(reinterpret_cast<void*>(from), slot.end.load() - from,
                   PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                   0) != MAP_FAILED) {
          slot.cut.store(true);
          return;
        }
      }
      // Threads reading the file at once all fault: one of them says it and ends the
      // process, the others wait for that.
      if (ending.exchange(true)) {
        for (;;) ::pause();
      }
      remove_guarded_files_now();
      // Nothing to do if standard error cannot be written: the status still says it.
      [[maybe_unused]] const ssize_t written =
          ::write(STDERR_FILENO, slot.message, slot.message_bytes);
      ::_exit(1);
    }
  }
  // Not a mapped input: whatever was to happen happens.
  if ((previous_bus_action.sa_flags & SA_SIGINFO) != 0 &&
      previous_bus_action.sa_sigaction != nullptr) {
    previous_bus_action.sa_sigaction(sig, info, context);
  } else if (previous_bus_action.sa_handler != SIG_DFL &&
             previous_bus_action.sa_handler != SIG_IGN) {
    previous_bus_action.sa_handler(sig);
  } else {
    // A fault recurs on return and takes the previous action; a sent signal is sent
    // again to take it (it is blocked until this handler returns).
    ::sigaction(SIGBUS, &previous_bus_action, nullptr);
    if (!fault)
      ::raise(sig);
  }
}

void install_bus_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    handler_page_bytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction handler {};
    handler.sa_sigaction = on_bus_error;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_SIGINFO;
    ::sigaction(SIGBUS, &handler, &previous_bus_action);
  });
}

// Claims a slot for the pages [begin, end); false when all are taken.
bool guard_mapping(std::uintptr_t begin, std::uintptr_t end, const std::string& path) {
  install_bus_handler();
  std::string message = cut_short_message(path);
  message.resize(std::min(message.size(), MESSAGE_BYTES - 1));
  message += '\n';
  const std::lock_guard lock(slots_mutex);
  for (MappedSlot& slot : slots) {
    if (slot.begin.load() != 0)
      continue;
    std::memcpy(slot.message, message.data(), message.size());
    slot.message_bytes = message.size();
    slot.checked.store(detail::checked_mapping_here());
    slot.cut.store(false);
    slot.end.store(end);
    slot.begin.store(begin, std::memory_order_release);
    return true;
  }
  return false;
}

void unguard_mapping(std::uintptr_t begin) {
  const std::lock_guard lock(slots_mutex);
  for (MappedSlot& slot : slots) {
    if (slot.begin.load() == begin) {
      slot.begin.store(0);
      return;
    }
  }
}

// Whether the mapping at `begin` lost a page; false for memory that is no mapping.
bool mapping_cut(std::uintptr_t begin) {
  if (begin == 0)
    return false;
  const std::lock_guard lock(slots_mutex);
  for (const MappedSlot& slot : slots) {
    if (slot.begin.load() == begin)
      return slot.cut.load();
  }
  return false;
}

void release_mapping(char* data, std::size_t capacity) noexcept {
  unguard_mapping(reinterpret_cast<std::uintptr_t>(data));
  ::munmap(data, capacity);
}

}  // namespace

std::optional<LargeText> map_file_text(int fd,
                                       std::size_t size,
                                       const std::string& path) {
  if (size == 0)
    return std::nullopt;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t file_pages = (size + page - 1) / page * page;
  const std::size_t capacity = (size + page) / page * page;  // room for one more byte
  // Anonymous memory first, the file over its start: the byte after the file's last
  // page is then ordinary memory, never beyond the end of the file.
  void* const region = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED)
    return std::nullopt;
  if (::mmap(region, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) ==
      MAP_FAILED) {
    ::munmap(region, capacity);
    return std::nullopt;
  }
  const auto begin = reinterpret_cast<std::uintptr_t>(region);
  if (!guard_mapping(begin, begin + file_pages, path)) {
    ::munmap(region, capacity);
    return std::nullopt;
  }
  return LargeText::adopt(static_cast<char*>(region), size, capacity, release_mapping);
}

bool CheckedMapping::cut_short() const {
  return mapping_cut(reinterpret_cast<std::uintptr_t>(text_.data()));
}

#else

bool CheckedMapping::cut_short() const { return false; }

std::optional<LargeText> map_file_text(int /*fd*/,
                                       std::size_t /*size*/,
                                       const std::string& /*path*/) {
  return std::nullopt;
}

#endif

}  // namespace tavrin
