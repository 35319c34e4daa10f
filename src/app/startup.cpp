/*
 * Handles the command line and the search for a display, with plain system calls and no Qt.
 * SplitStartArgs sorts the arguments, and its QtArgs are the list NoDisplayMessage expects. That
 * function goes through the platform names in order, probing X or Wayland by opening a connection
 * and closing it at once. The first entry that answers, or that cannot be judged, ends the search
 * with no message; only when every entry says no are the collected reasons told.
 */
#include "startup.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace ravelin {

namespace {

// Unset and empty variables look the same to callers.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The value of a Qt option given as "-name value" or "--name value"; Qt
// reads the last one.
std::optional<std::string> QtOption(const std::vector<char*>& args, std::string_view name) {
  std::optional<std::string> value;
  // Starts after the program name and stops one short of the end, so an option without a value is
  // ignored. A match also skips its value, which is then not read as an option.
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    std::string_view a = args[i];
    if (a.size() > 2 && a[0] == '-' && a[1] == '-') a.remove_prefix(1);
    if (a.size() == name.size() + 1 && a[0] == '-' && a.substr(1) == name) value = args[++i];
  }
  return value;
}

// Whether a program could connect to the socket; abstract names (Linux) have
// no file.
bool ConnectsUnix(const std::string& path, bool abstract) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t at = abstract ? 1 : 0;
  // Leaves room for a closing zero byte. The address was zeroed above, which supplies that byte
  // and, for an abstract name, the leading zero that marks it.
  if (path.size() + at >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path + at, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Every byte within the length counts in an abstract name, so the exact length is passed: on
  // Linux "/tmp/.X11-unix/X0" gives 2 + 1 + 17 = 20.
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size());
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
  ::close(fd);
  return ok;
}

bool ConnectsTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  // A name may resolve to several addresses, IPv6 and IPv4 alike; the first that accepts is
  // enough, and a family without a socket here is passed over.
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return ok;
}

// Unknown means the probe cannot judge; NoDisplayMessage then lets the start go on, as it does for
// Yes.
enum class TAnswer { Yes, No, Unknown };

// An X display named as X clients name it: [protocol/][host]:number[.screen].
TAnswer XDisplayAnswers(const std::string& display) {
  if (display.empty()) return TAnswer::No;
  if (display[0] == '/') return TAnswer::Unknown;  // a socket path of its own
  // The last colon is the separator, so an IPv6 host keeps its own: "[::1]:0" splits into "[::1]"
  // and "0".
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return TAnswer::Unknown;
  if (colon > 0 && display[colon - 1] == ':') return TAnswer::Unknown;  // DECnet
  std::string host = display.substr(0, colon);
  std::string protocol;
  if (const std::size_t slash = host.find('/'); slash != std::string::npos) {
    protocol = host.substr(0, slash);
    host = host.substr(slash + 1);
  }
  const std::string rest = display.substr(colon + 1);
  const std::string digits = rest.substr(0, rest.find('.'));
  // Five digits at most keep the number and the port sum below within int.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return TAnswer::Unknown;
  const int number = std::atoi(digits.c_str());
  const bool local = (protocol.empty() || protocol == "unix") && (host.empty() || host == "unix");
  if (local) {
    const std::string socket = "/tmp/.X11-unix/X" + digits;
    if (ConnectsUnix(socket, true) || ConnectsUnix(socket, false)) return TAnswer::Yes;
    // An explicit "unix" rules out TCP: "unix:0" ends here, while ":0" goes on to localhost, port
    // 6000.
    if (protocol == "unix" || host == "unix") return TAnswer::No;
    host = "localhost";  // some clients go on over TCP
  }
  // getaddrinfo takes an IPv6 address without its brackets.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // The screen plays no part: "host:10.0" tries port 6010.
  return ConnectsTcp(host, 6000 + number) ? TAnswer::Yes : TAnswer::No;
}

// A Wayland compositor as libwayland finds it: WAYLAND_SOCKET, or the socket
// WAYLAND_DISPLAY names (wayland-0 when unset) in XDG_RUNTIME_DIR.
TAnswer WaylandAnswers(bool defaultName) {
  // This variable carries the number of a descriptor already open, so there is no path to try.
  if (!Env("WAYLAND_SOCKET").empty()) return TAnswer::Unknown;
  std::string name = Env("WAYLAND_DISPLAY");
  if (name.empty()) {
    if (!defaultName) return TAnswer::No;
    name = "wayland-0";
  }
  // An absolute name is used as it is; a relative one needs the runtime folder, and without that
  // there is nowhere to look.
  if (name[0] != '/') {
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (runtime.empty()) return TAnswer::No;
    name = runtime + "/" + name;
  }
  return ConnectsUnix(name, false) ? TAnswer::Yes : TAnswer::No;
}

}  // namespace

TStartArgs SplitStartArgs(int argc, char** argv) {
  TStartArgs out;
  int i = 0;
  for (; i < argc; ++i) {
    const std::string_view a = argv[i] ? argv[i] : "";
    if (i > 0 && a == "--") break;
    // The first of help and version wins, and both still go to QtArgs: "ravelin --version -h --
    // -x.rvl" gives Version, three QtArgs and one file.
    if (i > 0 && (a == "--help" || a == "-h") && out.Action == TStartArgs::Run)
      out.Action = TStartArgs::Help;
    else if (i > 0 && a == "--version" && out.Action == TStartArgs::Run)
      out.Action = TStartArgs::Version;
    out.QtArgs.push_back(argv[i]);
  }
  // The increment steps over the "--" that stopped the first loop; when there was none, i is
  // already argc and no file is added.
  for (++i; i < argc; ++i) out.Files.emplace_back(argv[i]);
  return out;
}

std::string StartUsage() {
  return "Uso: ravelin [OPÇÕES] [LAYOUT.rvl]\n"
         "Abre o editor de layouts de arquivo (\"Editor de Lay-Out de Arquivo\"), com o\n"
         "LAYOUT.rvl dado.\n"
         "\n"
         "Opções:\n"
         "  -h, --help  mostra esta ajuda\n"
         "  --version   mostra o nome e a versão do programa\n"
         "  --          o que vem depois é nome de arquivo, mesmo começando com \"-\"\n"
         "              (ravelin -- -x.rvl)\n"
         "As opções do Qt também valem (-platform offscreen, -style NOME, ...).\n"
         "\n"
         "Sem tela gráfica: xvfb-run -a ravelin [LAYOUT.rvl], ou ravelin-cli.\n";
}

std::string StartVersion() {
  return std::string("ravelin ") + RAVELIN_VERSION + "\n";
}

std::string UnknownOption(const std::string& arg) {
  // A lone "-" is not treated as an option, nor is anything without a leading dash.
  if (arg.size() < 2 || arg[0] != '-') return {};
  return "ravelin: opção desconhecida: " + arg +
         " (um arquivo cujo nome começa com \"-\" vai depois de \"--\")\n";
}

std::string NoDisplayMessage(const std::vector<char*>& qtArgs) {
  // The command line outranks the environment, here and for the display.
  const std::string platforms = QtOption(qtArgs, "platform").value_or(Env("QT_QPA_PLATFORM"));
  const std::string display = QtOption(qtArgs, "display").value_or(Env("DISPLAY"));
  std::string reason;
  auto because = [&reason](const std::string& r) {
    // A reason is added once, so "xcb;xcb" does not repeat it.
    if (reason.find(r) == std::string::npos) reason += (reason.empty() ? "" : "; ") + r;
  };
  std::size_t at = 0;
  // Runs at least once: an empty list is one entry with an empty name, the case where no platform
  // was chosen.
  do {
    const std::size_t end = platforms.find(';', at);
    // For "wayland-egl;xcb" the first pass takes 11 characters and the next starts at 12. Anything
    // after a colon in an entry is the platform's own parameters and is cut from the name.
    const std::string entry = platforms.substr(at, end == std::string::npos ? end : end - at);
    const std::string name = entry.substr(0, entry.find(':'));
    at = end == std::string::npos ? end : end + 1;
    TAnswer answer;
    if (name.empty() || name == "xcb") {
      answer = XDisplayAnswers(display);
      // With no platform named, a Wayland session can still serve when X does not; a named xcb
      // gets no such second chance.
      if (answer == TAnswer::No && name.empty() && !Env("WAYLAND_DISPLAY").empty())
        answer = WaylandAnswers(false);
      if (answer == TAnswer::No)
        because(display.empty() ? "DISPLAY não está definido"
                                : "a tela DISPLAY=" + display + " não responde");
    } else if (name.rfind("wayland", 0) == 0) {
      answer = WaylandAnswers(true);
      if (answer == TAnswer::No)
        because(Env("WAYLAND_DISPLAY").empty()
                    ? "nenhum servidor Wayland responde"
                    : "o Wayland WAYLAND_DISPLAY=" + Env("WAYLAND_DISPLAY") + " não responde");
    } else {
      answer = TAnswer::Unknown;  // offscreen, minimal, vnc, eglfs...: no display to look for
    }
    // One usable entry is enough, and reasons gathered from earlier ones are dropped.
    if (answer != TAnswer::No) return {};
  } while (at != std::string::npos);
  // Each No above added a reason or repeated one, so the brackets are not empty here.
  return "ravelin: não há tela gráfica (" + reason +
         "), então o editor não pode abrir.\n"
         "  Numa tela virtual:   xvfb-run -a ravelin [LAYOUT.rvl]\n"
         "  Sem janela, a mesma leitura pela linha de comando:\n"
         "    ravelin-cli check LAYOUT.rvl [DADOS]\n"
         "    ravelin-cli decode LAYOUT.rvl DADOS --format csv --out PASTA\n"
         "    ravelin-cli report LAYOUT.rvl\n";
}

}  // namespace ravelin
