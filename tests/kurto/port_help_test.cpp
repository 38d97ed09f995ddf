// SPDX-License-Identifier: MIT
// The help after a port failed to open, on Linux: over folders of fake device names and process
// files, over real pseudo-terminals held or refused, and through the built kurto as a user
// without rights to the device.
#include "port_help_posix.h"

#include "../support/run_program.h"
#include "../support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pty.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

constexpr uid_t NOBODY = 65534;

// A pseudo-terminal: a real character device whose slave side stands for a serial adapter.
struct Pty {
    Pty() {
        char name[64];
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
    }
    ~Pty() {
        release();
        close(slave);
        close(master);
    }
    // Holds the device as another tethra program would: its own descriptor with the lock taken.
    bool hold() {
        held = open(path.c_str(), O_RDWR | O_NOCTTY);
        return held >= 0 && flock(held, LOCK_EX | LOCK_NB) == 0;
    }
    void release() {
        if (held >= 0) close(held);
        held = -1;
    }
    int master = -1;
    int slave = -1;
    int held = -1;
    std::string path;
};

// All that was written to `out`, which it closes.
std::string contentsOf(std::FILE* out) {
    std::rewind(out);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr)
        text += buffer;
    std::fclose(out);
    return text;
}

class PortHelp : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.empty());
        byId = dir + "/dev/serial/by-id";
        proc = dir + "/proc";
        fs::create_directories(byId);
        fs::create_directories(proc);
    }

    std::string help(const std::string& device) {
        std::FILE* out = std::tmpfile();
        writePortHelp(out, device.c_str(), byId.c_str(), proc.c_str());
        return contentsOf(out);
    }

    // The help as another user sees it: run in a child that has dropped root.
    std::string helpAs(uid_t uid, gid_t gid, const std::string& device) {
        std::FILE* out = std::tmpfile();
        const pid_t child = fork();
        if (child == 0) {
            if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
                setresuid(uid, uid, uid) != 0)
                _exit(2);
            writePortHelp(out, device.c_str(), byId.c_str(), proc.c_str());
            std::fflush(out);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return contentsOf(out);
    }

    TempFolder tempFolder{"kurto_port_help"};
    std::string dir = tempFolder.path;
    std::string byId;
    std::string proc;
};

TEST_F(PortHelp, AMissingDeviceListsTheAdaptersPresent) {
    // Two adapters as udev names them, and a name whose device has just gone.
    std::ofstream(dir + "/dev/ttyUSB0").put('\n');
    std::ofstream(dir + "/dev/ttyUSB1").put('\n');
    fs::create_symlink("../../ttyUSB1", byId + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    fs::create_symlink("../../ttyUSB0", byId + "/usb-1a86_USB_Serial-if00-port0");
    fs::create_symlink("../../ttyACM0", byId + "/usb-Arduino_Uno-if00");
    const std::string devices = fs::canonical(dir + "/dev").string();
    EXPECT_EQ(help("/dev/ttyUSB9"),
              "Hint: /dev/ttyUSB9 does not exist.\n"
              "Hint: Serial adapters plugged in (give one with -p):\n"
              "Hint:   " +
                  byId + "/usb-1a86_USB_Serial-if00-port0 -> " + devices + "/ttyUSB0\n" +
                  "Hint:   " + byId + "/usb-Arduino_Uno-if00 -> ../../ttyACM0\n" +
                  "Hint:   " + byId + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 -> " +
                  devices + "/ttyUSB1\n");
}

TEST_F(PortHelp, AMissingDeviceWithNoAdapterSaysSo) {
    const std::string none = "Hint: No USB serial adapter is plugged in (" + byId + " has none).\n";
    EXPECT_EQ(help(dir + "/ttyUSB0"), "Hint: " + dir + "/ttyUSB0 does not exist.\n" + none);
    // udev removes the folder with the last adapter.
    fs::remove_all(byId);
    EXPECT_EQ(help("/dev/nothing/ttyUSB0"), "Hint: /dev/nothing/ttyUSB0 does not exist.\n" + none);
}

TEST_F(PortHelp, AHeldDeviceNamesTheProcessesHoldingIt) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    // Two programs with the device among their open files, one with something else open.
    for (const auto& [pid, comm, file] :
         {std::tuple{"4242", "minicom", pty.path}, std::tuple{"77", "screen", pty.path},
          std::tuple{"5", "bash", std::string("/dev/null")}}) {
        fs::create_directories(proc + "/" + pid + "/fd");
        fs::create_symlink(file, proc + "/" + pid + "/fd/3");
        std::ofstream(proc + "/" + pid + "/comm") << comm << '\n';
    }
    const std::string said = help(pty.path);
    EXPECT_THAT(
        said, testing::AnyOf("Hint: " + pty.path +
                                 " is in use by process 4242 (minicom), 77 (screen): end them and "
                                 "try again.\n",
                             "Hint: " + pty.path +
                                 " is in use by process 77 (screen), 4242 (minicom): end them and "
                                 "try again.\n"));
}

TEST_F(PortHelp, AHoldThatNoProcessShowsIsStillNamed) {
    // Another tethra program holds its lock; which process it is cannot be seen here.
    Pty pty;
    ASSERT_TRUE(pty.hold());
    EXPECT_EQ(help(pty.path), "Hint: " + pty.path +
                                  " is in use by another program, one this user cannot see (sudo "
                                  "fuser -v " +
                                  pty.path + " names it).\n");
    pty.release();
    EXPECT_EQ(help(pty.path), "") << "nothing to say about a free device";
}

TEST_F(PortHelp, ADeviceNoTerminalDriverServesIsNoSerialPort) {
    // The kernel's list of terminal drivers, as it reads on a laptop with one USB adapter.
    fs::create_directories(proc + "/tty");
    std::ofstream(proc + "/tty/drivers")
        << "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
           "/dev/ptmx            /dev/ptmx       5       2 system\n"
           "usbserial            /dev/ttyUSB   188 0-511 serial\n"
           "serial               /dev/ttyS       4 64-111 serial\n"
           "pty_slave            /dev/pts      136 0-1048575 pty:slave\n";
    // /dev/null is open in every process here: holding it is not what is wrong.
    fs::create_directories(proc + "/4242/fd");
    fs::create_symlink("/dev/null", proc + "/4242/fd/0");
    std::ofstream(proc + "/4242/comm") << "bash\n";
    EXPECT_EQ(help("/dev/null"), "Hint: /dev/null is a device, but no serial port.\n"
                                 "Hint: No USB serial adapter is plugged in (" +
                                     byId + " has none).\n");
    // A pseudo-terminal is one; free, it gets no hint.
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    EXPECT_EQ(help(pty.path), "");
}

TEST_F(PortHelp, AUserWithoutRightsIsToldWhatToDo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a device to a group and drop to nobody";
    const group* dialout = getgrnam("dialout");
    if (dialout == nullptr || getpwuid(NOBODY) == nullptr)
        GTEST_SKIP() << "needs the dialout group and the nobody user (Debian has both)";
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    ASSERT_EQ(chown(pty.path.c_str(), 0, dialout->gr_gid), 0);

    ASSERT_EQ(chmod(pty.path.c_str(), 0660), 0);
    EXPECT_EQ(helpAs(NOBODY, NOBODY, pty.path),
              "Hint: " + pty.path +
                  " belongs to group dialout, and nobody is not in it. Join the group with:\n"
                  "Hint:   sudo usermod -aG dialout $USER\n"
                  "Hint: then log out and in again.\n");

    // A mode that lets no group in, or root's own group: joining would not help.
    const std::string ownerOnly = " may be opened only by its owner root (mode ";
    ASSERT_EQ(chmod(pty.path.c_str(), 0600), 0);
    EXPECT_EQ(helpAs(NOBODY, NOBODY, pty.path), "Hint: " + pty.path + ownerOnly + "600).\n");
    ASSERT_EQ(chown(pty.path.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(pty.path.c_str(), 0660), 0);
    EXPECT_EQ(helpAs(NOBODY, NOBODY, pty.path), "Hint: " + pty.path + ownerOnly + "660).\n");
}

// Through the built program: the hints follow the error line, and the log's name is told.
class KurtoPortHelp : public PortHelp {};

TEST_F(KurtoPortHelp, TheHintsFollowTheErrorLine) {
    const ProgramRun run = runProgram(KURTO_EXE, {"-p", dir + "/ttyUSB0", "-n", "1"});
    EXPECT_THAT(run.out, HasSubstr("\nError 20003: Can't create connection to com port.\n"
                                   "Windows error: No such file or directory\n"
                                   "Hint: " +
                                   dir + "/ttyUSB0 does not exist.\n"));

    const ProgramRun numbered = runProgram(KURTO_EXE, {"-p", "200", "-n", "1"});
    EXPECT_THAT(numbered.out,
                HasSubstr("Windows error: No such file or directory\n"
                          "Hint: Port 200 is /dev/ttyS199, built into the computer; name a USB "
                          "adapter by its path instead: -p /dev/ttyUSB0 or -p "
                          "/dev/serial/by-id/...\n"
                          "Hint: /dev/ttyS199 does not exist.\n"));

    // A bare name is a device under /dev.
    const ProgramRun named = runProgram(KURTO_EXE, {"-p", "ttyUSB7", "-n", "1"});
    EXPECT_THAT(named.out, HasSubstr("Info: /dev/ttyUSB7: baud=8192"));
    EXPECT_THAT(named.out, HasSubstr("Windows error: No such file or directory\n"
                                     "Hint: /dev/ttyUSB7 does not exist.\n"));
}

TEST_F(KurtoPortHelp, AHeldPortNamesThisProcess) {
    Pty pty;
    ASSERT_TRUE(pty.hold());
    const ProgramRun run = runProgram(KURTO_EXE, {"-p", pty.path, "-n", "1"});
    EXPECT_THAT(run.out, HasSubstr("Hint: " + pty.path + " is in use by process " +
                                   std::to_string(getpid()) + " ("));
}

TEST_F(KurtoPortHelp, AUserOutsideTheGroupIsToldHowToJoin) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a device to a group and run as nobody";
    const group* dialout = getgrnam("dialout");
    if (dialout == nullptr || getpwuid(NOBODY) == nullptr || access(SETPRIV, X_OK) != 0)
        GTEST_SKIP() << "needs the dialout group, the nobody user and setpriv (Debian has all)";
    // kurto and its libraries where nobody may run them, as they would be installed.
    fs::create_directories(dir + "/bin");
    fs::create_directories(dir + "/lib");
    fs::copy_file(KURTO_EXE, dir + "/bin/kurto");
    for (const char* library : {TETHRA_LIBRARY, ARGSIFT_LIBRARY})
        fs::copy_file(library, dir + "/lib/" + fs::path(library).filename().string());
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
    fs::permissions(dir, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);

    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    ASSERT_EQ(chown(pty.path.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(pty.path.c_str(), 0660), 0);
    const ProgramRun run =
        runProgram(SETPRIV, {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                             dir + "/bin/kurto", "-p", pty.path, "-n", "1"});
    EXPECT_THAT(run.out, HasSubstr("Windows error: Permission denied\n"
                                   "Hint: " +
                                   pty.path +
                                   " belongs to group dialout, and nobody is not in it. Join the "
                                   "group with:\n"
                                   "Hint:   sudo usermod -aG dialout $USER\n"
                                   "Hint: then log out and in again.\n"))
        << run.err;
}

TEST_F(KurtoPortHelp, TheLogIsNamedAsItWillBeWritten) {
    const struct {
        const char* given;
        const char* written;
    } cases[] = {{"run", "run.alg"},
                 {"run.1", "run.alg"},
                 {"logs/run", "logs/run.alg"},
                 {"day.alg", "day.alg"}};
    for (const auto& c : cases) {
        const ProgramRun run =
            runProgram(KURTO_EXE, {"-p", dir + "/none", "-n", "1", "-f", c.given});
        EXPECT_THAT(run.out, HasSubstr(std::string("Info: Use -h to show options.\nInfo: Log: ") +
                                       c.written + "\n\n"))
            << c.given;
    }
    EXPECT_THAT(runProgram(KURTO_EXE, {"-p", dir + "/none", "-n", "1"}).out,
                Not(HasSubstr("Info: Log:")));
}

} // namespace
