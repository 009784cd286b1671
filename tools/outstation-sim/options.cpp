// SPDX-License-Identifier: Apache-2.0
#include "options.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "attributes.h"
#include "stdin_commands.h"
#include "version.h"

namespace sim {
namespace {

// Accepts plain decimal digits only: from_chars takes no sign or leading space for an unsigned
// type, and the ptr test refuses "12x". The value is read in 64 bits and then compared with the
// range, so 70000 for a 16-bit option is refused instead of wrapping to 4464. On failure out keeps
// its old value.
template <typename T>
bool parse_number(const std::string& text, T& out, T min = std::numeric_limits<T>::min(),
                  T max = std::numeric_limits<T>::max()) {
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size() || v < static_cast<uint64_t>(min) ||
      v > static_cast<uint64_t>(max)) {
    return false;
  }
  out = static_cast<T>(v);
  return true;
}

// "123" -> class bits 1 << 1 | 1 << 2 | 1 << 3.
bool parse_classes(const std::string& text, uint8_t& bits) {
  // An empty text is valid and enables no class. A repeated digit changes nothing: "13" and "113"
  // both give 2 | 8 = 10.
  bits = 0;
  for (char c : text) {
    if (c < '1' || c > '3') return false;
    bits |= static_cast<uint8_t>(1u << (c - '0'));
  }
  return true;
}

// "3,5-7" -> {3, 5, 6, 7}: binary output indexes.
bool parse_points(const std::string& text, std::vector<uint16_t>& points) {
  points.clear();
  size_t start = 0;
  // The comparison includes the end of the text, so an empty text or a trailing comma as in "3,"
  // yields an empty item, which parse_number refuses.
  while (start <= text.size()) {
    // For the last item find returns npos, which min turns into the length of the text.
    const size_t end = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, end - start);
    const size_t dash = item.find('-');
    uint16_t first = 0;
    uint16_t last = 0;
    if (!parse_number(item.substr(0, dash), first)) return false;
    last = first;
    // Refuses "7-5", "5-" and "5-6-7"; in the last one "6-7" is left after the first dash and is
    // not a number.
    if (dash != std::string::npos && (!parse_number(item.substr(dash + 1), last) || last < first)) return false;
    // The counter is wider than the indexes: a 16-bit one would wrap from 65535 to 0 and a range
    // ending there would never finish.
    for (uint32_t i = first; i <= last; ++i) points.push_back(static_cast<uint16_t>(i));
    start = end + 1;
  }
  return true;
}

// "HOST:PORT" or "[V6]:PORT" -> the master to dial.
bool parse_dial(const std::string& text, std::vector<Dial>& dials) {
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:20000"
  // gives host "::1" and port 20000. A colon at position 0 means there is no host, and refusing it
  // also keeps front() and back() off an empty string.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  Dial dial{host, 0};
  // The host is tested after the brackets are removed, so "[]:20000" is refused. Port 0 cannot be
  // dialled, hence the minimum of 1.
  if (host.empty() || !parse_number<uint16_t>(text.substr(colon + 1), dial.port, 1)) return false;
  dials.push_back(dial);
  return true;
}

// Largest outstation count on one process, and smallest usable fragment.
constexpr uint32_t MAX_STATIONS = 10000;
// This must stay above FILE_BLOCK_OVERHEAD, which is subtracted from the fragment size at the end
// of parse_options: 64 - 18 leaves 46, while a smaller fragment than 18 would wrap to a huge
// number.
constexpr size_t MIN_FRAGMENT = 64;
constexpr size_t MAX_FRAGMENT = 65535;
constexpr size_t MAX_ATTRIBUTES = 254;
// A block and what carries it (response header, g70v5 header and size, handle, block number).
constexpr size_t FILE_BLOCK_OVERHEAD = 4 + 6 + 8;
// 65535 - 18 = 65517, the largest block that fits the largest fragment.
constexpr uint16_t MAX_FILE_BLOCK = MAX_FRAGMENT - FILE_BLOCK_OVERHEAD;

}  // namespace

// Shown for --help and after every error. The defaults quoted here are plain text, so a default
// changed in a settings struct has to be changed here too. The standard input commands come from
// stdin_commands_text.
std::string usage() {
  return "usage: dnp3-outstation-sim [options]\n"
         "  --ip A, --address A     listen address (default 127.0.0.1)\n"
         "  --port P                first TCP port (default 20000; 0 = free ports chosen by the system)\n"
         "  --port-count N          outstations, one per port from P on (default 1)\n"
         "  --local-address L       the outstations' DNP3 link address (default 10)\n"
         "  --outstations A,B-C     several link addresses on each port (multi-drop), each its own\n"
         "                          outstation; replaces --local-address\n"
         "  --serial DEVICE         answer on a serial port instead of TCP, with --baud B (9600),\n"
         "                          --data-bits 5-8 (8), --parity none|even|odd, --stop-bits 1|2\n"
         "  --master-address M      the master's DNP3 link address (default 1)\n"
         "  --database FILE         point database (JSON); default: the built-in one\n"
         "  --points N              points of each kind in the built-in database (default 10)\n"
         "  --max-fragment BYTES    largest response fragment (default 2048)\n"
         "  --event-buffer N        events held before IIN2.3 overflow (default 1000)\n"
         "  --confirm-timeout MS    wait for an application confirm (default 5000)\n"
         "  --no-unsolicited        never send unsolicited responses\n"
         "  --unsolicited-classes C classes enabled for unsolicited at start, e.g. 123 (default none)\n"
         "  --need-time             report IIN1.4 until the master writes the time\n"
         "  --restart-delay MS      COLD/WARM_RESTART: the delay reported and kept silent (default 500)\n"
         "  --fault KIND[:ARG]      spoil every response: silent, late:MS, close, garbage:N, badcrc,\n"
         "                          badseq, truncate; or misbehave: stuck-restart, stuck-overflow,\n"
         "                          ignore-startup, mute, bitrate:BPS, double-unsol, close-on-accept,\n"
         "                          delay:MS\n"
         "  --library-objects       class 0 responses also carry g30 q=0x27, g1 q=0x18, g20v3, g31,\n"
         "                          g33, g101, g102 and an index beyond 65535\n"
         "  --trip-close POINTS     these binary outputs (e.g. 3,5-7) take only TRIP and CLOSE pulses\n"
         "  --tls-cert FILE          masters connect over TLS: this outstation certificate (PEM),\n"
         "  --tls-key FILE           its private key (mode 0600),\n"
         "  --tls-ca FILE            and the CA that must have signed the master's certificate\n"
         "  --tls-version V          1.2 or 1.3: only that TLS version (default both)\n"
         "  --attribute VAR=VALUE   a device attribute of set 0, by variation or name (e.g.\n"
         "                          252=Acme, device_serial_number=SN-7); repeatable\n"
         "  --files DIR             serve the files below DIR (file transfer); a file without its\n"
         "                          owner's read (write) bit refuses reading (writing, deleting)\n"
         "  --file-block N          the largest file block agreed, in octets (default 1024)\n"
         "  --file-user USER:PASS   OPEN_FILE and DELETE_FILE need AUTHENTICATE_FILE as USER\n"
         "  --dial HOST:PORT        connect out to a master that listens (repeatable) instead of\n"
         "                          listening; --port-count N dials N times, the i-th as address L+i;\n"
         "                          reconnects with a backoff from 1 s to 30 s; TLS as a client\n"
         "  --silent-start          dialling: send nothing until the master's first frame\n"
         "  --drop-after S          dialling: after S seconds leave the connection open but dead and\n"
         "                          dial again (a modem that lost its carrier)\n"
         "  --quiet                 no request, response, confirm and link lines\n"
         "  --help                  this text\n"
         "  --version               the version\n"
         "\n"
         "standard input takes one command a line (';' joins several, a leading @N picks outstation N;\n"
         "each is answered by an ok or error line):\n" +
         stdin_commands_text("", 2);
}

// Reads the arguments from left to right into o, where a later single-valued option replaces an
// earlier one. Rules that involve several options wait until the loop is over, so the order on the
// command line does not matter to them.
ParsedOptions parse_options(const std::vector<std::string>& args) {
  ParsedOptions result;
  Options o;
  // Returns a result without options, which is how the caller recognises a failure. Whatever o
  // holds by then is dropped, so a branch may store a bad value as long as it clears ok.
  auto fail = [&](const std::string& why) {
    result.message = why + "\n" + usage();
    return result;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      result.help = true;
      result.message = usage();
      return result;
    }
    if (a == "--version") {
      // Version text is reported through help as well, so that main prints it to stdout and exits
      // with 0.
      result.help = true;
      result.message = "dnp3-outstation-sim " DNP3_AGENT_VERSION "\nLicense: " DNP3_AGENT_LICENSE "\n";
      return result;
    }
    if (a == "--no-unsolicited") {
      o.config.unsolicited = false;
      continue;
    }
    if (a == "--need-time") {
      o.config.need_time = true;
      continue;
    }
    if (a == "--quiet") {
      o.quiet = true;
      continue;
    }
    if (a == "--library-objects") {
      o.library_objects = true;
      continue;
    }
    if (a == "--silent-start") {
      o.silent_start = true;
      continue;
    }
    if (i + 1 >= args.size()) return fail("missing value for " + a);
    // From here on every option takes the next argument, and stepping i keeps the loop from
    // reading that value as an option. A new option without a value must be handled above this
    // point.
    const std::string& v = args[++i];
    bool ok = true;
    if (a == "--address" || a == "--ip") {
      o.address = v;
    } else if (a == "--port") {
      ok = parse_number(v, o.port);
    } else if (a == "--port-count") {
      ok = parse_number<uint32_t>(v, o.port_count, 1, MAX_STATIONS);
    } else if (a == "--local-address") {
      ok = parse_number(v, o.local_address);
    } else if (a == "--outstations") {
      ok = parse_points(v, o.outstations) && o.outstations.size() <= MAX_STATIONS;
      // Two outstations on one line cannot share a link address, so "10,12-14,13" is refused. The
      // search runs on a sorted copy because duplicates must be adjacent, while the original keeps
      // the order given.
      std::vector<uint16_t> sorted = o.outstations;
      std::sort(sorted.begin(), sorted.end());
      ok = ok && std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    } else if (a == "--serial") {
      o.serial_device = v;
      ok = !v.empty();
    } else if (a == "--baud") {
      ok = parse_number<unsigned>(v, o.serial_line.baud, 50, 4000000);
    } else if (a == "--data-bits") {
      ok = parse_number<unsigned>(v, o.serial_line.data_bits, 5, 8);
    } else if (a == "--parity") {
      using P = asio::serial_port_base::parity;
      // The line below turns any unknown word into no parity, so this test is what refuses it.
      ok = v == "none" || v == "even" || v == "odd";
      o.serial_line.parity = v == "even" ? P::even : v == "odd" ? P::odd : P::none;
    } else if (a == "--stop-bits") {
      ok = v == "1" || v == "2";
      o.serial_line.stop_bits =
          v == "2" ? asio::serial_port_base::stop_bits::two : asio::serial_port_base::stop_bits::one;
    } else if (a == "--master-address") {
      ok = parse_number(v, o.master_address);
    } else if (a == "--database") {
      o.database_file = v;
    } else if (a == "--points") {
      ok = parse_number(v, o.points);
    } else if (a == "--max-fragment") {
      ok = parse_number<size_t>(v, o.config.max_fragment, MIN_FRAGMENT, MAX_FRAGMENT);
    } else if (a == "--event-buffer") {
      ok = parse_number<size_t>(v, o.config.event_capacity, 1, 1000000);
    } else if (a == "--restart-delay") {
      uint32_t ms = 0;
      // Zero is allowed here, whereas the confirm timeout starts at 1 ms.
      ok = parse_number<uint32_t>(v, ms, 0, 3600000);
      o.config.restart_delay = std::chrono::milliseconds(ms);
    } else if (a == "--confirm-timeout") {
      uint32_t ms = 0;
      ok = parse_number<uint32_t>(v, ms, 1, 3600000);
      o.config.confirm_timeout = std::chrono::milliseconds(ms);
    } else if (a == "--unsolicited-classes") {
      ok = parse_classes(v, o.config.unsolicited_classes);
    } else if (a == "--trip-close") {
      // Duplicates are harmless here, because main only sets a flag on each point.
      ok = parse_points(v, o.trip_close);
    } else if (a == "--tls-cert") {
      o.tls.cert = v;
    } else if (a == "--tls-key") {
      o.tls.key = v;
    } else if (a == "--tls-ca") {
      o.tls.ca = v;
    } else if (a == "--tls-version") {
      o.tls.version = v;
      ok = v == "1.2" || v == "1.3";
    } else if (a == "--attribute") {
      auto attribute = parse_attribute(v);
      // The size is tested before the new attribute is added, so 254 are accepted and the next one
      // is refused.
      ok = attribute.has_value() && o.attributes.size() < MAX_ATTRIBUTES;
      if (attribute) o.attributes.push_back(std::move(*attribute));
    } else if (a == "--files") {
      o.files.folder = v;
      ok = !v.empty();
    } else if (a == "--file-block") {
      // This limit fits the largest fragment only. The block is cut down to the actual fragment
      // after the loop, since --max-fragment may come later: 4000 with a fragment of 2048 becomes
      // 2030.
      ok = parse_number<uint16_t>(v, o.files.block_size, 1, MAX_FILE_BLOCK);
    } else if (a == "--file-user") {
      const auto colon = v.find(':');
      // The user must not be empty, because the file store takes an empty user to mean that no key
      // is needed. The first colon separates, so a password may be empty or contain colons itself.
      ok = colon != std::string::npos && colon > 0;
      if (ok) {
        o.files.user = v.substr(0, colon);
        o.files.password = v.substr(colon + 1);
      }
    } else if (a == "--dial") {
      ok = parse_dial(v, o.dial);
    } else if (a == "--drop-after") {
      // Zero is refused because it stands for an option that was not given, which is what the
      // check for --dial below relies on.
      ok = parse_number<uint32_t>(v, o.drop_after_s, 1, 86400);
    } else if (a == "--fault") {
      auto f = parse_fault(v);
      ok = f.has_value();
      if (f) o.fault = *f;
    } else {
      return fail("unknown option " + a);
    }
    if (!ok) return fail("bad value for " + a + ": " + v);
  }
  if (!o.serial_device.empty() && o.port_count != 1) return fail("--serial is one line: no --port-count");
  if (!o.dial.empty() && !o.serial_device.empty()) return fail("--dial and --serial exclude each other");
  if (o.dial.empty() && (o.silent_start || o.drop_after_s > 0))
    return fail("--silent-start and --drop-after need --dial");
  // The addresses L+i are used only when no list is given; with a list, each connection to a
  // master would carry the same addresses.
  if (!o.dial.empty() && o.port_count > 1 && !o.outstations.empty())
    return fail("--dial with --port-count gives each connection its own address: no --outstations");
  // The sum is made in 64 bits. From address 65500, a count of 20 ends at 65519 and passes, while
  // 21 is refused.
  if (!o.dial.empty() && o.port_count > 1 && o.local_address + uint64_t{o.port_count} - 1 > 65519)
    return fail("--local-address plus --port-count passes 65519");
  // Counts outstations and not ports: 100 ports with 101 addresses each make 10100 and are
  // refused. Without a list each port has one, hence the minimum of 1.
  if (uint64_t{o.port_count} * std::max<size_t>(o.outstations.size(), 1) > MAX_STATIONS) {
    return fail("more than " + std::to_string(MAX_STATIONS) + " outstations");
  }
  // Any TLS option makes all three files required, so --tls-version alone is an error rather than
  // being silently ignored.
  if ((!o.tls.cert.empty() || !o.tls.key.empty() || !o.tls.ca.empty() || !o.tls.version.empty()) &&
      (o.tls.cert.empty() || o.tls.key.empty() || o.tls.ca.empty())) {
    return fail("TLS needs --tls-cert, --tls-key and --tls-ca");
  }
  // From port 65530 a count of 6 ends at 65535 and passes, while 7 would make main's 16-bit cast
  // wrap to port 0. Port 0 is exempt because nothing is added to it.
  if (o.port != 0 && o.port + static_cast<uint64_t>(o.port_count) - 1 > 65535) {
    return fail("port range passes 65535");
  }
  // Every block fits one response fragment.
  o.files.block_size =
      static_cast<uint16_t>(std::min<size_t>(o.files.block_size, o.config.max_fragment - FILE_BLOCK_OVERHEAD));
  // Filled in last, so the caller gets options only when every check has passed.
  result.options = o;
  return result;
}

}  // namespace sim
