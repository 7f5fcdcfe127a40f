// A small mail server for tests that need one the loopback servers cannot
// be: TLS with a chosen certificate chain, an SMTP server with STARTTLS, a
// server that stalls or trickles. It is a python3 script (the ssl module does
// the TLS) run as a child process; it records every byte it receives, after
// the TLS handshake when it speaks TLS, so a test can tell whether a
// password reached it.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "MailTestSupport.h"
#include "support/TempDir.h"

namespace mailtest {

// Answers just enough of POP3, IMAP or SMTP to reach the login, which it
// refuses (so a client that trusted it sends its password and fails with a
// login error). "stall" greets and then says nothing; "trickle" sends a
// greeting that never ends, one byte a second.
inline constexpr const char* kPeerScript = R"PY(
import argparse, socket, ssl, sys, threading, time

ap = argparse.ArgumentParser()
ap.add_argument('--proto', required=True)
ap.add_argument('--tls', default='none')
ap.add_argument('--behave', default='answer')
ap.add_argument('--chain')
ap.add_argument('--key')
ap.add_argument('--bind', default='127.0.0.1')
ap.add_argument('--record', required=True)
a = ap.parse_args()

ctx = None
if a.tls != 'none':
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.chain, a.key)
lock = threading.Lock()
GREETING = {'pop3': '+OK peer ready\r\n', 'imap': '* OK peer ready\r\n', 'smtp': '220 peer ESMTP\r\n'}

class Conn:
    def __init__(self, sock):
        self.sock, self.buf, self.tls = sock, b'', False
    def line(self):
        while b'\n' not in self.buf:
            data = self.sock.recv(4096)
            if not data:
                return None
            if self.tls or a.tls == 'none':
                with lock, open(a.record, 'ab') as f:
                    f.write(data)
            self.buf += data
        line, self.buf = self.buf.split(b'\n', 1)
        return line.rstrip(b'\r').decode('latin-1')
    def send(self, text):
        self.sock.sendall(text.encode('latin-1'))
    def offersTls(self):
        return a.tls == 'starttls' and not self.tls
    def starttls(self):
        self.sock = ctx.wrap_socket(self.sock, server_side=True)
        self.tls = True

def pop3(c):
    while (l := c.line()) is not None:
        cmd = l.split(' ')[0].upper()
        if cmd == 'CAPA':
            c.send('+OK\r\nUSER\r\n' + ('STLS\r\n' if c.offersTls() else '') + '.\r\n')
        elif cmd == 'STLS' and c.offersTls():
            c.send('+OK begin TLS\r\n'); c.starttls()
        elif cmd == 'USER':
            c.send('+OK\r\n')
        elif cmd == 'QUIT':
            c.send('+OK bye\r\n'); return
        else:
            c.send('-ERR refused\r\n')

def imap(c):
    while (l := c.line()) is not None:
        tag, _, rest = l.partition(' ')
        cmd = rest.split(' ')[0].upper()
        if cmd == 'CAPABILITY':
            c.send('* CAPABILITY IMAP4rev1' + (' STARTTLS' if c.offersTls() else '') + '\r\n' + tag + ' OK done\r\n')
        elif cmd == 'STARTTLS' and c.offersTls():
            c.send(tag + ' OK begin TLS\r\n'); c.starttls()
        elif cmd == 'LOGOUT':
            c.send('* BYE\r\n' + tag + ' OK bye\r\n'); return
        elif cmd == 'LOGIN':
            c.send(tag + ' NO [AUTHENTICATIONFAILED] refused\r\n')
        else:
            c.send(tag + ' BAD unknown\r\n')

def smtp(c):
    while (l := c.line()) is not None:
        cmd = l.split(' ')[0].upper()
        if cmd in ('EHLO', 'HELO'):
            ext = ['peer'] + (['STARTTLS'] if c.offersTls() else ['AUTH PLAIN LOGIN'])
            c.send(''.join('250' + ('-' if i + 1 < len(ext) else ' ') + x + '\r\n' for i, x in enumerate(ext)))
        elif cmd == 'STARTTLS' and c.offersTls():
            c.send('220 go ahead\r\n'); c.starttls()
        elif cmd == 'QUIT':
            c.send('221 bye\r\n'); return
        elif cmd in ('RSET', 'NOOP'):
            c.send('250 ok\r\n')
        else:
            c.send('535 5.7.8 refused\r\n')

def serve(sock):
    try:
        c = Conn(sock)
        if a.tls == 'implicit':
            c.starttls()
        greeting = GREETING[a.proto]
        if a.behave == 'trickle':
            c.send(greeting[:4])
            for _ in range(40):
                time.sleep(1); c.send('x')
        elif a.behave == 'stall':
            c.send(greeting)
            c.sock.settimeout(60)
            while c.sock.recv(4096):
                pass
        else:
            c.send(greeting)
            {'pop3': pop3, 'imap': imap, 'smtp': smtp}[a.proto](c)
    except Exception:
        pass
    finally:
        try: c.sock.close()
        except Exception: pass

family = socket.AF_INET6 if ':' in a.bind else socket.AF_INET
srv = socket.socket(family, socket.SOCK_STREAM)
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind((a.bind, 0))
srv.listen(8)
print(srv.getsockname()[1], flush=True)
srv.settimeout(1)
until = time.time() + 300
while time.time() < until:
    try:
        s, _ = srv.accept()
    except socket.timeout:
        continue
    threading.Thread(target=serve, args=(s,), daemon=True).start()
)PY";

// Whether the peer can run here (python3 with its ssl module).
inline bool peerCanRun() { return std::system("python3 -c 'import ssl' >/dev/null 2>&1") == 0; }

class ScriptedPeer {
 public:
  struct Setup {
    std::string proto{};            // pop3, imap or smtp
    std::string tls = "none";       // none, implicit or starttls
    std::string behave = "answer";  // answer, stall or trickle
    std::string chain{}, key{};     // PEM files: the server's certificate first, then its issuers
    std::string bind = "127.0.0.1";
  };

  explicit ScriptedPeer(const Setup& s) {
    const std::string script = (dir_ / "peer.py").string();
    testsupport::writeFile(script, kPeerScript);
    std::vector<std::string> args = {"python3", script, "--proto", s.proto, "--tls", s.tls, "--behave", s.behave,
                                     "--bind", s.bind, "--record", record()};
    if (!s.chain.empty()) args.insert(args.end(), {"--chain", s.chain, "--key", s.key});
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execvp("python3", argv.data());
      _exit(127);
    }
    close(out[1]);
    // The script prints its port once it listens.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0 && read(out[0], &c, 1) == 1) line += c;
    close(out[0]);
    port_ = std::atoi(line.c_str());
  }
  ~ScriptedPeer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // 0 when the script did not start.
  int port() const { return port_; }
  // Every byte the peer received so far (after the handshake, with TLS).
  std::string received() const { return testsupport::readFile(record()); }

 private:
  std::string record() const { return (dir_ / "received").string(); }

  testsupport::TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// What a call of the library said.
struct Outcome {
  int32_t result;
  std::string why;
};

inline constexpr const char* kPeerAccount = "erin";
inline constexpr const char* kPeerPassword = "Secret42";

// A fetch for kPeerAccount into a fresh installation.
inline Outcome fetchFrom(const std::string& host) {
  testsupport::Installed inst;
  const std::string data = inst.folder() + "Data/", attach = inst.folder() + "tmpin/";
  const int32_t r =
      library().receive(data.c_str(), "InBox.Dat", attach.c_str(), host.c_str(), kPeerAccount, kPeerPassword);
  return {r, library().why()};
}

// A send of one waiting row from a fresh installation whose MailServer.DAT
// gives kPeerAccount's login for `host`.
inline Outcome sendThrough(const std::string& host) {
  testsupport::Installed inst;
  const std::string data = inst.folder() + "Data/";
  appendRow(data, "MailServer.DAT",
            {{"Host", host}, {"Account", kPeerAccount}, {"Password", kPeerPassword}, {"Use", "True"}, {"IsSmtp", "True"}});
  appendRow(data, "OutBox.DAT",
            {{"MailFrom", "Ann"}, {"FmAddr", "ann@example.test"}, {"ToAddr", "partner@example.test"}, {"Title", "t"}});
  const int32_t r = library().send(data.c_str(), "OutBox.Dat", host.c_str(), "localhost");
  return {r, library().why()};
}

}  // namespace mailtest
