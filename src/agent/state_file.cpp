// SPDX-License-Identifier: Apache-2.0
#include "agent/state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "agent/channel_member.h"
#include "server/json.h"

namespace {

// Converts the registry's state to and from JSON text and keeps that text in a locked file. The
// StateFile constructor takes the lock, reads the file up to a size limit and gives the text to
// parse_state, whose result stays in `initial` for loaded(). Later, write() formats a whole new
// state and swaps it in through a temporary file. Parsing and writing return their faults as
// strings; the constructor turns its own into StateFileError.
constexpr std::string_view STATE_MEMBERS[] = {"next_oid", "outstations"};
constexpr std::string_view ENTRY_MEMBERS[] = {"oid",         "ipaddr", "ipport", "outstation_addr",
                                              "master_addr", "config", "channel"};

// Call this before anything else that may set errno, such as a close().
std::string errno_text() { return std::strerror(errno); }

// The first member of `object` that is not in `known`.
template <size_t N>
std::optional<std::string> unknown_member(const json::Object& object, const std::string_view (&known)[N]) {
  for (const auto& m : object) {
    if (std::find(std::begin(known), std::end(known), m.name) == std::end(known)) return m.name;
  }
  return std::nullopt;
}

// One entry of "outstations", or the fault ("add"'s own wording for its members).
std::variant<std::pair<int64_t, OutstationDescription>, std::string> parse_entry(const json::Value& entry) {
  if (!entry.is_object()) return std::string("must be an object");
  // An unknown member is refused, since format_state would drop it at the next rewrite.
  if (auto name = unknown_member(entry.as_object(), ENTRY_MEMBERS)) return "unknown member \"" + *name + "\"";
  const json::Value* oid = entry.find("oid");
  const auto id = oid ? oid->get_int() : std::nullopt;
  if (!id || *id < 1) return std::string("oid must be a positive integer");
  auto described = parse_description(entry);
  if (auto* fault = std::get_if<DescriptionFault>(&described)) return fault->detail;
  return std::pair{*id, std::move(std::get<OutstationDescription>(described))};
}

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// A bare "state.json" has no parent path and gives ".", while "/srv/a/state.json" gives "/srv/a".
std::string folder_of(const std::string& file) {
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  return folder.empty() ? "." : folder.string();
}

}  // namespace

std::variant<RegistryState, std::string> parse_state(std::string_view text) {
  auto parsed = json::parse(text);
  if (auto* error = std::get_if<json::ParseError>(&parsed)) return "not JSON: " + error->detail;
  const json::Value& root = std::get<json::Value>(parsed);
  if (!root.is_object()) return std::string("must be a JSON object with \"next_oid\" and \"outstations\"");
  if (auto name = unknown_member(root.as_object(), STATE_MEMBERS)) return "unknown member \"" + *name + "\"";
  const json::Value* next = root.find("next_oid");
  const auto next_oid = next ? next->get_int() : std::nullopt;
  if (!next_oid || *next_oid < 1 || *next_oid > MAX_NEXT_OID) {
    return "\"next_oid\" must be an integer from 1 to " + std::to_string(MAX_NEXT_OID);
  }
  const json::Value* list = root.find("outstations");
  if (!list || !list->is_array()) return std::string("\"outstations\" must be an array");

  RegistryState state;
  state.next_oid = *next_oid;
  state.outstations.reserve(list->as_array().size());
  for (size_t i = 0; i < list->as_array().size(); ++i) {
    // Entries are counted from 1 in the messages, so index 0 reads "entry 1".
    const std::string where = "outstations entry " + std::to_string(i + 1) + ": ";
    auto entry = parse_entry(list->as_array()[i]);
    if (auto* fault = std::get_if<std::string>(&entry)) return where + *fault;
    auto& [oid, address] = std::get<0>(entry);
    // Comparing with the last accepted oid is enough to prove uniqueness, as the list is ascending
    // so far: 1, 3, 3 fails at the third entry.
    if (!state.outstations.empty() && oid <= state.outstations.back().first) {
      return where + "oid " + std::to_string(oid) + " after " + std::to_string(state.outstations.back().first) +
             " (oids must be unique and ascending)";
    }
    // The registry hands out oids from next_oid on, so an entry at or above it would later be
    // given out twice. Entries 1 and 3 need a next_oid of at least 4.
    if (oid >= state.next_oid) {
      return where + "oid " + std::to_string(oid) + " is not below next_oid " + std::to_string(state.next_oid);
    }
    state.outstations.emplace_back(oid, std::move(address));
  }
  return state;
}

std::string format_state(const RegistryState& state) {
  std::string out = "{\"next_oid\": " + std::to_string(state.next_oid) + ", \"outstations\": [";
  for (size_t i = 0; i < state.outstations.size(); ++i) {
    const auto& [oid, d] = state.outstations[i];
    const MasterAddress& a = d.address;
    out += i ? ",\n  " : "\n  ";
    json::Object entry{{"oid", oid}};
    if (a.channel.kind != ChannelKind::SERIAL && a.channel.kind != ChannelKind::DIALIN) {
      entry.append("ipaddr", a.ipaddr);
      entry.append("ipport", a.ipport);
    }
    entry.append("outstation_addr", a.outstation_addr);
    entry.append("master_addr", a.master_addr);
    if (d.sent_config) entry.append("config", *d.sent_config);
    if (a.channel.sent) entry.append("channel", channel_json(a.channel));
    out += json::write(entry);
  }
  out += state.outstations.empty() ? "]}\n" : "\n]}\n";
  return out;
}

StateFile::StateFile(std::string path) : file(std::move(path)) {
  // This lambda throws, so no code after a call of it runs.
  const auto fail = [&](const std::string& fault) { throw StateFileError("state file " + file + ": " + fault); };
  // Every rewrite creates a file there: a folder that refuses it would fail the first add.
  if (::access(folder_of(file).c_str(), W_OK | X_OK) != 0) fail("cannot write its folder: " + errno_text());
  const std::string lock_path = file + ".lock";
  // The descriptor stays open for the object's lifetime because the flock lasts only as long as it
  // does. O_CLOEXEC keeps a program started by exec from inheriting it and holding the lock on.
  lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) fail("cannot open its lock " + lock_path + ": " + errno_text());
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for the other agent
  // to end.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    // The text is built before the close below, which may overwrite errno.
    const std::string why = held ? "another agent holds its lock " + lock_path : "cannot lock it: " + errno_text();
    close_quietly(lock_fd);
    lock_fd = -1;
    fail(why);
  }
  // A constructor that throws never gets its destructor run, so the handler below has to release
  // the lock itself.
  try {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // `initial` keeps its defaults here, next_oid 1 and no outstations, and the lock stays held.
      if (errno == ENOENT) return;  // created at the first add
      fail("cannot open it: " + errno_text());
    }
    std::string text;
    char buf[65536];
    ssize_t n;
    // The size is checked before each append, so the text can pass the limit by at most one
    // buffer. That is enough for the check below to see it without reading a huge file whole.
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() <= MAX_STATE_FILE_BYTES) {
      text.append(buf, static_cast<size_t>(n));
    }
    // Saved because close() may change errno.
    const int read_errno = errno;
    ::close(fd);
    if (n < 0) fail(std::string("cannot read it: ") + std::strerror(read_errno));
    if (text.size() > MAX_STATE_FILE_BYTES) fail("larger than " + std::to_string(MAX_STATE_FILE_BYTES) + " bytes");
    auto parsed = parse_state(text);
    if (auto* fault = std::get_if<std::string>(&parsed)) fail(*fault);
    initial = std::move(std::get<RegistryState>(parsed));
  } catch (...) {
    close_quietly(lock_fd);
    throw;
  }
}

// Closing the descriptor releases the lock; the lock file itself stays in the folder.
StateFile::~StateFile() { close_quietly(lock_fd); }

std::optional<std::string> StateFile::write(const RegistryState& state) const {
  const std::string text = format_state(state);
  const std::string temp = file + ".tmp";
  const auto fault = [&](const std::string& what) { return "cannot rewrite state file " + file + ": " + what; };
  // Created afresh, never opened through what stands at its name: a link planted there would have
  // the registry written to its target. Whatever is there is a leftover of a rewrite that failed
  // or was planted, and the name is this agent's while it holds the lock: it goes (a link itself,
  // not its target), and a second failure is refused.
  constexpr int CREATE = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(temp.c_str(), CREATE, 0600);
  if (fd < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0) fd = ::open(temp.c_str(), CREATE, 0600);
  if (fd < 0) return fault("cannot create " + temp + ": " + errno_text());
  std::string failed;
  if (::fchmod(fd, 0600) != 0) failed = "chmod: " + errno_text();
  for (size_t done = 0; failed.empty() && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failed = "write: " + errno_text();
    else done += static_cast<size_t>(n);
  }
  if (failed.empty() && ::fsync(fd) != 0) failed = "fsync: " + errno_text();
  if (::close(fd) != 0 && failed.empty()) failed = "close: " + errno_text();
  if (failed.empty() && ::rename(temp.c_str(), file.c_str()) != 0) failed = "rename: " + errno_text();
  if (!failed.empty()) {
    ::unlink(temp.c_str());
    return fault(failed);
  }
  // The rename is durable only once the folder is on disk too.
  const int dir = ::open(folder_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fault("cannot open its folder: " + errno_text());
  const bool synced = ::fsync(dir) == 0;
  const std::string sync_error = synced ? "" : errno_text();
  ::close(dir);
  if (!synced) return fault("fsync of its folder: " + sync_error);
  return std::nullopt;
}
