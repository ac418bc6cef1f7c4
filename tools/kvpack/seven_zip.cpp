// Archives made with 7zz.
#include "seven_zip.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_util.h"
#include "format/seven_zip_format.h"
#include "interrupt.h"
#include "payload_names.h"

std::string FindOnPath(const std::string& name) {
  const char* path = getenv("PATH");
  if (path == nullptr) return std::string();
  std::string folders = path;
  size_t start = 0;
  for (;;) {
    size_t colon = folders.find(':', start);
    std::string dir = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    std::string candidate = JoinPath(dir, name);
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return std::string();
}

// The last few non-empty lines of a log, joined by " / ", for an error message.
static std::string LogTail(const std::string& logPath) {
  std::vector<uint8_t> bytes;
  std::string ignored;
  if (!ReadFileBytes(logPath, &bytes, &ignored)) return std::string();
  std::vector<std::string> lines;
  std::string line;
  for (uint8_t c : bytes) {
    if (c == '\n' || c == '\r') {
      if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
  std::string tail;
  size_t first = lines.size() > 3 ? lines.size() - 3 : 0;
  for (size_t i = first; i < lines.size(); i++) {
    if (!tail.empty()) tail += " / ";
    tail += lines[i];
  }
  return tail;
}

// Reads 7zz's progress display from fd until it ends, passing on every "NN%" in it.
static void ReadProgress(int fd, const ProgressSink* progress) {
  unsigned number = 0;
  bool inNumber = false;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;  // an interrupt reaches 7zz too, which then ends
    if (got <= 0) return;
    for (ssize_t i = 0; i < got; i++) {
      char c = buffer[i];
      if (c >= '0' && c <= '9') {
        number = inNumber ? (number * 10 + static_cast<unsigned>(c - '0')) % 1000 : static_cast<unsigned>(c - '0');
        inNumber = true;
        continue;
      }
      if (c == '%' && inNumber && number <= 100) progress->onPercent(progress->context, number);
      inNumber = false;
    }
  }
}

// In the child just forked: ends with kvpack, reads nothing, writes its output to out and its
// errors to log, and becomes the program args[0] in cwd. Never returns; exit code 125 when it
// cannot end with kvpack, 126 when it cannot enter cwd, 127 when the program cannot be run.
[[noreturn]] static void BecomeProgram(pid_t parent, char* const* args, const std::string& cwd,
                                       int out, int log) {
  // The child ends with kvpack, however kvpack ends (kill -9 too); had kvpack already gone
  // before this took hold, the child was handed to another parent, and ends at once.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(125);
  int devnull = open("/dev/null", O_RDONLY);
  if (devnull >= 0) dup2(devnull, 0);
  dup2(out, 1);
  dup2(log, 2);
  if (chdir(cwd.c_str()) != 0) _exit(126);
  execv(args[0], args);
  _exit(127);
}

// Starts argv in cwd with its standard output to out and its standard error to log; *child gets
// its process id.
static bool StartProgram(const std::vector<std::string>& argv, const std::string& cwd, int out,
                         int log, pid_t* child, std::string* error) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t parent = getpid();
  *child = fork();
  if (*child < 0) {
    *error = std::string("cannot start ") + argv[0] + ": " + strerror(errno);
    return false;
  }
  if (*child == 0) BecomeProgram(parent, args.data(), cwd, out, log);
  return true;
}

// Waits for the child to end, through interruptions; *status gets how it ended.
static bool WaitForProgram(pid_t child, const std::string& program, int* status,
                           std::string* error) {
  while (waitpid(child, status, 0) < 0) {
    if (errno != EINTR) {
      *error = std::string("cannot wait for ") + program + ": " + strerror(errno);
      return false;
    }
  }
  return true;
}

// The message for a program that did not end with exit code 0: how it ended and the end of its log.
static std::string DescribeFailure(const std::string& program, int status, const std::string& cwd,
                                   const std::string& logPath) {
  std::string how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                      : "signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) how = "it could not be run";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 126) how = "cannot enter " + cwd;
  std::string message = program + " failed (" + how + ")";
  std::string tail = LogTail(logPath);
  if (!tail.empty()) message += ": " + tail;
  return message;
}

bool RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                const std::string& logPath, const ProgressSink* progress, std::string* error) {
  if (Interrupted()) {
    *error = "interrupted";
    return false;
  }
  FileDescriptor log(open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!log.IsValid()) {
    *error = "cannot create " + logPath + ": " + strerror(errno);
    return false;
  }
  int pipeFds[2] = {-1, -1};
  if (progress != nullptr && pipe2(pipeFds, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + strerror(errno);
    return false;
  }
  FileDescriptor progressRead(pipeFds[0]);
  FileDescriptor progressWrite(pipeFds[1]);
  int out = progressWrite.IsValid() ? progressWrite.Get() : log.Get();
  pid_t child = 0;
  if (!StartProgram(argv, cwd, out, log.Get(), &child, error)) return false;
  SetInterruptChild(child);
  log.Reset();
  progressWrite.Reset();
  if (progressRead.IsValid()) ReadProgress(progressRead.Get(), progress);
  int status = 0;
  bool waited = WaitForProgram(child, argv[0], &status, error);
  SetInterruptChild(0);
  if (!waited) return false;
  if (Interrupted()) {
    *error = "interrupted";
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *error = DescribeFailure(argv[0], status, cwd, logPath);
  return false;
}

bool WriteEmptyArchive(const std::string& path, std::string* error) {
  // A start header whose next header is empty: offset, size and CRC all zero.
  uint8_t header[kSevenZipStartHeaderBytes] = {};
  WriteSevenZipSignature(header);
  SealSevenZipStartHeader(header, {0, 0, 0});
  FileDescriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.IsValid()) {
    *error = "cannot create " + path + ": " + strerror(errno);
    return false;
  }
  int err = WriteAllToFd(fd.Get(), header, sizeof header);
  int closed = CloseWritten(&fd);
  if (err == 0) err = closed;
  if (err != 0) {
    *error = "cannot write " + path + ": " + strerror(err);
    return false;
  }
  return true;
}

// Switches common to both archives: 7z format, no questions, names taken literally (no
// wildcards), UTF-8 list files and console, and two threads whatever the machine has: with more,
// 7zz's LZMA2 cuts a large solid block into chunks by the thread count, which changes the bytes;
// two is the most that keeps the block whole (the second thread finds matches, which does not
// change what is written). Modification times only, never access or creation times.
static void AddCommonSwitches(std::vector<std::string>* argv) {
  for (const char* s : {"-t7z", "-y", "-spd", "-scsUTF-8", "-sccUTF-8", "-mmt=2", "-mtm=on",
                        "-mtc=off", "-mta=off"}) {
    argv->push_back(s);
  }
}

bool MakePayloadArchive(const SevenZipTool& tool, const std::string& root,
                        const std::string& listPath, const PayloadArchiveSettings& settings,
                        const std::string& archivePath, std::string* error) {
  std::vector<std::string> argv = {tool.program, "a"};
  AddCommonSwitches(&argv);
  if (settings.progress != nullptr) {
    // The progress display alone on standard output; messages and errors to standard error.
    for (const char* s : {"-bsp1", "-bso2", "-bse2"}) argv.push_back(s);
  } else {
    argv.push_back("-bd");
  }
  // The payload keeps its attributes: 7zz stores the Windows bits (read-only for a file without
  // write permission, archive) and the Unix mode in the high half, which the extractor masks off.
  argv.push_back("-r-");  // the list names every entry; nothing is added twice
  argv.push_back("-mx=" + std::to_string(settings.level));
  argv.push_back("-mqs=on");
  argv.push_back("-ms=" + std::to_string(settings.blockMiB) + "m");
  argv.push_back("-mhc=off");
  // No "--" here: behind it 7zz takes "@list" for a file name. The archive path is absolute.
  argv.push_back(archivePath);
  argv.push_back("@" + listPath);
  if (!RunProgram(argv, root, tool.logPath, settings.progress, error)) {
    *error = "making the payload archive: " + *error;
    return false;
  }
  return true;
}

static bool IsProgramName(const std::string& name) {
  std::string folded = FoldNameCase(name);
  auto endsWith = [&](const char* suffix) {
    size_t n = strlen(suffix);
    return folded.size() >= n && folded.compare(folded.size() - n, n, suffix) == 0;
  };
  return endsWith(".dll") || endsWith(".exe");
}

bool AddRuntimeMember(const SevenZipTool& tool, const std::string& dir, const std::string& name,
                      const std::string& archivePath, std::string* error) {
  std::vector<std::string> argv = {tool.program, "a", "-bd"};
  AddCommonSwitches(&argv);
  if (IsProgramName(name)) {
    // The standard BCJ2 arrangement: its main, call and jump streams each through LZMA; the
    // range-coder stream is stored as it is.
    for (const char* s : {"-m0=BCJ2", "-m1=LZMA:d=1m", "-m2=LZMA:d=1m", "-m3=LZMA:d=1m",
                          "-mb0s0:1", "-mb0s1:2", "-mb0s2:3"}) {
      argv.push_back(s);
    }
  } else {
    argv.push_back("-m0=LZMA:d=1m");
  }
  // The runtime files need no attributes: each run unpacks them into a folder of its own.
  argv.push_back("-mtr=off");
  argv.push_back("-ms=off");
  argv.push_back("--");
  argv.push_back(archivePath);
  argv.push_back(name);
  if (!RunProgram(argv, dir, tool.logPath, nullptr, error)) {
    *error = "adding " + name + " to the runtime archive: " + *error;
    return false;
  }
  return true;
}
