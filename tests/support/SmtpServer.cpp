/*
 * Runs a Python SMTP server as a child process and reads back what it recorded. Start writes the
 * embedded program into the work folder, spawns it with flags built from SmtpServerOptions, and
 * polls until the child exits, its "port" file appears or a minute passes, then confirms the port
 * with a test connection. The child writes session.log and one "mailNNN" folder per accepted
 * message, which Session and ReceivedMail later read as plain files. Stop, also run by the
 * destructor, sends SIGTERM and escalates to SIGKILL.
 */
#include "support/SmtpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// The POSIX process environment, handed to each child unchanged so PATH and the test's variables
// reach it.
extern char** environ;

namespace fs = std::filesystem;

namespace palvero::test {
namespace {

// The server program. It picks a free port itself, starts aiosmtpd's
// threaded controller there and announces the port through the file "port"
// (written under another name and renamed, so the test never reads half of
// it). It ends on SIGTERM or when the test process that started it is gone.
constexpr const char* kServerProgram = R"PY(
import argparse, email, email.policy, os, signal, socket, ssl, sys, time
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult

parser = argparse.ArgumentParser()
parser.add_argument('out')
parser.add_argument('--starttls', action='store_true')
parser.add_argument('--implicit', action='store_true')
parser.add_argument('--cert')
parser.add_argument('--key')
parser.add_argument('--user')
parser.add_argument('--password')
parser.add_argument('--auth-without-tls', action='store_true')
parser.add_argument('--refuse-rcpt')
parser.add_argument('--data-reply')
parser.add_argument('--close-in-data', action='store_true')
args = parser.parse_args()
out = args.out

def record(line):
    with open(os.path.join(out, 'session.log'), 'a', encoding='utf-8') as f:
        f.write(line + '\n')

class RecordingSMTP(SMTP):
    def encrypted(self):
        return 1 if self.transport.get_extra_info('ssl_object') is not None else 0
    async def smtp_EHLO(self, hostname):
        record('EHLO %s' % hostname)
        return await super().smtp_EHLO(hostname)
    async def smtp_STARTTLS(self, arg):
        record('STARTTLS')
        return await super().smtp_STARTTLS(arg)
    async def smtp_AUTH(self, arg):
        record('AUTH tls=%d' % self.encrypted())
        return await super().smtp_AUTH(arg)
    async def smtp_MAIL(self, arg):
        record('MAIL tls=%d' % self.encrypted())
        return await super().smtp_MAIL(arg)
    async def smtp_DATA(self, arg):
        if not (args.close_in_data and self.envelope.rcpt_tos):
            return await super().smtp_DATA(arg)
        await self.push('354 End data with <CR><LF>.<CR><LF>')
        await self._reader.readuntil(b'\r\n')
        record('DATA closed')
        self.transport.close()

def authenticator(server, session, envelope, mechanism, auth_data):
    login = auth_data.login.decode('utf-8', 'replace')
    ok = login == args.user and auth_data.password.decode('utf-8', 'replace') == args.password
    record('LOGIN %s ok=%d' % (login, 1 if ok else 0))
    return AuthResult(success=ok)

def write(folder, name, data):
    mode = 'wb' if isinstance(data, bytes) else 'w'
    with open(os.path.join(folder, name), mode, **({} if isinstance(data, bytes) else {'encoding': 'utf-8'})) as f:
        f.write(data)

def mailboxes(header):
    if header is None:
        return ''
    return '\n'.join('%s\t%s' % (a.display_name, a.addr_spec) for a in header.addresses)

def store(folder, envelope):
    raw = envelope.original_content
    write(folder, 'raw.eml', raw)
    write(folder, 'envelope_from', envelope.mail_from)
    write(folder, 'envelope_to', '\n'.join(envelope.rcpt_tos))
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    defects = list(msg.defects)
    for name in ('subject', 'from', 'to', 'reply-to'):
        if msg[name] is not None:
            defects += list(msg[name].defects)
    write(folder, 'subject', str(msg['subject'] or ''))
    write(folder, 'from', mailboxes(msg['from']))
    write(folder, 'to', mailboxes(msg['to']))
    write(folder, 'reply_to', mailboxes(msg['reply-to']))
    write(folder, 'content_type', msg.get_content_type())
    for name in set(key.lower() for key in msg.keys()):
        write(folder, 'header.' + name, str(msg[name]))
    for i, part in enumerate(msg.iter_parts()):
        defects += list(part.defects)
        write(folder, 'part%d.type' % i, part.get_content_type())
        write(folder, 'part%d.charset' % i, part.get_content_charset() or '')
        write(folder, 'part%d.encoding' % i, str(part.get('Content-Transfer-Encoding', '')))
        write(folder, 'part%d.filename' % i, part.get_filename() or '')
        write(folder, 'part%d.body' % i, part.get_payload(decode=True) or b'')
    write(folder, 'defects', '\n'.join(type(d).__name__ for d in defects))

class Handler:
    def __init__(self):
        self.count = 0
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address == args.refuse_rcpt:
            record('RCPT %s refused' % address)
            return '550 5.1.1 Mailbox unavailable'
        envelope.rcpt_tos.append(address)
        return '250 OK'
    async def handle_DATA(self, server, session, envelope):
        if args.data_reply:
            record('DATA refused')
            return args.data_reply
        self.count += 1
        folder = os.path.join(out, 'mail%03d' % self.count)
        os.makedirs(folder + '.part')
        store(folder + '.part', envelope)
        os.rename(folder + '.part', folder)
        return '250 Message accepted for delivery'

context = None
if args.cert:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)

smtp_kwargs = {}
if args.starttls:
    smtp_kwargs['tls_context'] = context
if args.user:
    smtp_kwargs['authenticator'] = authenticator
    smtp_kwargs['auth_require_tls'] = not args.auth_without_tls

class RecordingController(Controller):
    def factory(self):
        return RecordingSMTP(self.handler, **self.SMTP_kwargs)

controller = None
error = None
for attempt in range(20):
    probe = socket.socket()
    probe.bind(('127.0.0.1', 0))
    port = probe.getsockname()[1]
    probe.close()
    candidate = RecordingController(Handler(), hostname='127.0.0.1', port=port,
                                    ssl_context=context if args.implicit else None, **smtp_kwargs)
    try:
        candidate.start()
        controller = candidate
        break
    except Exception as e:
        error = e
if controller is None:
    print('could not start: %r' % error, file=sys.stderr)
    sys.exit(1)

with open(os.path.join(out, 'port.part'), 'w') as f:
    f.write(str(port))
os.rename(os.path.join(out, 'port.part'), os.path.join(out, 'port'))

signal.signal(signal.SIGTERM, lambda *unused: os._exit(0))
parent = os.getppid()
while os.getppid() == parent:
    time.sleep(0.2)
os._exit(0)
)PY";

// A missing or unreadable file gives an empty string, because the failed stream supplies no bytes
// to copy.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits on '\n' only: "a\nb" and "a\nb\n" both give two lines, "" gives none, and a '\r' stays in
// its line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs a program with its output going to `output` (or nowhere) and
// returns the child's id, -1 when it could not be started.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input always comes from /dev/null; standard output appends to the given file, created
  // with mode 0600 when missing.
  const std::string target = output.empty() ? "/dev/null" : output;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, target.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  // File actions run in order, so standard error is duplicated from the already redirected
  // standard output and both land in one file.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> args;
  // The pointers point into argv's strings, so argv must outlive the spawn; the const_cast fits
  // the char* array posix_spawnp takes.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH when args[0] has no slash, which is how "python3" and "openssl" are
  // found.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int RunToEnd(const std::vector<std::string>& argv) {
  const pid_t pid = Spawn(argv, "");
  if (pid < 0) return -1;
  int status = 0;
  // Blocks until the child ends; a failed spawn, a failed wait or a death by signal all give -1,
  // so callers compare only with 0.
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

std::string ReceivedMail::Field(const std::string& name) const {
  // A missing field file reads as empty, so Field cannot tell an empty field from an absent one;
  // Has can.
  return ReadAll(dir_ / name);
}

std::vector<std::string> ReceivedMail::Lines(const std::string& name) const {
  return SplitLines(Field(name));
}

bool ReceivedMail::Has(const std::string& name) const {
  return fs::exists(dir_ / name);
}

SmtpServer::SmtpServer(fs::path workDir, SmtpServerOptions options)
    : workDir_(std::move(workDir)), options_(std::move(options)) {}

SmtpServer::~SmtpServer() {
  // Stop returns at once when no child is running, so destroying an unstarted or already stopped
  // server does nothing more.
  Stop();
}

bool SmtpServer::Start(std::string& error) {
  // Checked before anything is written or spawned, so a machine without aiosmtpd gets a readable
  // reason instead of a child that dies on import.
  const std::string python = FindPythonWithAiosmtpd();
  if (python.empty()) {
    error = "no Python interpreter with aiosmtpd (Debian package python3-aiosmtpd)";
    return false;
  }
  fs::create_directories(workDir_);
  const fs::path program = workDir_ / "smtp_server.py";
  std::ofstream(program) << kServerProgram;
  const fs::path output = workDir_ / "server.out";

  // The work folder is the program's positional argument: it writes port, session.log and the mail
  // folders there.
  std::vector<std::string> argv = {python, program.string(), workDir_.string()};
  if (options_.StartTls) argv.push_back("--starttls");
  if (options_.ImplicitTls) argv.push_back("--implicit");
  if (!options_.CertFile.empty()) {
    // --cert and --key are added as a pair whenever CertFile is set, so KeyFile must be set with
    // it; the program uses that pair both for STARTTLS and for implicit TLS.
    argv.insert(argv.end(), {"--cert", options_.CertFile.string(), "--key", options_.KeyFile.string()});
  }
  if (!options_.UserName.empty())
    argv.insert(argv.end(), {"--user", options_.UserName, "--password", options_.Password});
  if (options_.AuthWithoutTls) argv.push_back("--auth-without-tls");
  if (!options_.RefusedRecipient.empty())
    argv.insert(argv.end(), {"--refuse-rcpt", options_.RefusedRecipient});
  if (!options_.DataReply.empty()) argv.insert(argv.end(), {"--data-reply", options_.DataReply});
  if (options_.CloseDuringData) argv.push_back("--close-in-data");

  pid_ = Spawn(argv, output.string());
  if (pid_ < 0) {
    error = "could not start " + python;
    return false;
  }
  // A generous limit for a busy machine; a healthy server is up in well
  // under a second.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG makes this a poll; a child that already ended, for example on a failed import or
    // bind, is reaped here and its output returned as the reason.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error = "the SMTP server ended: " + ReadAll(output);
      return false;
    }
    // The program writes port.part and renames it, so once "port" exists the whole number is in
    // it.
    if (fs::exists(workDir_ / "port")) {
      port_ = std::atoi(ReadAll(workDir_ / "port").c_str());
      // A value of 0 or less, or a port that refuses the probe, ends Start at once; the child
      // keeps running until Stop ends it.
      if (port_ > 0 && Accepts(port_)) return true;
      error = "the SMTP server does not accept connections: " + ReadAll(output);
      return false;
    }
    // Polling every 20 ms, the 60 s deadline allows about 3000 checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error = "the SMTP server did not come up: " + ReadAll(output);
  return false;
}

void SmtpServer::Stop() {
  // pid_ is -1 before Start, after a failed spawn and after the child was reaped, so nothing is
  // signalled twice.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // 250 polls of 20 ms give the child about 5 s to leave on SIGTERM, which the program answers
  // with an immediate exit, before SIGKILL.
  for (int i = 0; i < 250; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  // The blocking wait after SIGKILL reaps the child, so no zombie remains.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::vector<ReceivedMail> SmtpServer::Mails() const {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(workDir_, ec)) {
    const std::string name = entry.path().filename().string();
    // Only finished folders count: the program stores into "mailNNN.part" and renames it
    // afterwards, and names with a dot are skipped, so a mail still being written is never
    // returned.
    if (entry.is_directory() && name.rfind("mail", 0) == 0 && name.find('.') == std::string::npos)
      folders.push_back(entry.path());
  }
  // The program zero-pads the count to three digits, so path order is arrival order: mail002 sorts
  // before mail010.
  std::sort(folders.begin(), folders.end());
  return std::vector<ReceivedMail>(folders.begin(), folders.end());
}

std::vector<std::string> SmtpServer::Session() const {
  return SplitLines(ReadAll(workDir_ / "session.log"));
}

std::string FindPythonWithAiosmtpd() {
  std::vector<std::string> candidates;
  if (const char* configured = std::getenv("PALVERO_TEST_PYTHON")) candidates.push_back(configured);
  candidates.push_back("/usr/bin/python3");
  candidates.push_back("python3");
  for (const std::string& candidate : candidates)
    if (RunToEnd({candidate, "-c", "import aiosmtpd.controller"}) == 0) return candidate;
  return "";
}

bool MakeSelfSignedCertificate(const fs::path& dir, fs::path& cert, fs::path& key) {
  fs::create_directories(dir);
  cert = dir / "cert.pem";
  key = dir / "key.pem";
  return RunToEnd({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "2", "-subj",
                   "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"}) == 0;
}

// Binding to port 0 on loopback lets the system pick a free port, which getsockname then reads
// back; the socket never listens, so connects to it are refused while it stays bound.
TRefusingLoopbackPort::TRefusingLoopbackPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // On any failure port_ stays 0, and a socket that was created is still closed by the destructor.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port_ = ntohs(address.sin_port);
}

TRefusingLoopbackPort::~TRefusingLoopbackPort() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace palvero::test
