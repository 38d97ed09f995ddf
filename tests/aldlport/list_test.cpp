// SPDX-License-Identifier: MIT
// aldlport list and latency, and kurto's latency line, over fake sysfs and /dev trees laid out
// as Linux lays them out for each chip family, with real pseudo-terminals where a device must
// open or be held.
#include "../support/run_program.h"
#include "../support/sim_harness.h"
#include "../support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pty.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// One USB serial chip as sysfs shows it. Empty strings are attributes the device lacks.
struct UsbChip {
    const char* vid;
    const char* pid;
    const char* release; // bcdDevice
    const char* usbVersion;
    const char* driver;
    const char* manufacturer;
    const char* product;
    const char* serial;
    int latencyMs; // -1: no latency_timer
};

class FakeSystem {
  public:
    FakeSystem() : folder("aldlport_sys") {
        sys = folder.path + "/sys";
        dev = folder.path + "/dev";
        fs::create_directories(sys + "/class/tty");
        fs::create_directories(dev + "/serial/by-id");
        setenv("KURTO_SYSFS_ROOT", sys.c_str(), 1);
        setenv("KURTO_DEV_ROOT", dev.c_str(), 1);
    }
    ~FakeSystem() {
        unsetenv("KURTO_SYSFS_ROOT");
        unsetenv("KURTO_DEV_ROOT");
    }

    // The USB device, its interface and (but for cdc_acm) the usb-serial port below it, and
    // the class/tty entry leading there.
    void addUsb(const std::string& tty, const UsbChip& chip, const std::string& byId = "") {
        const std::string usb = sys + "/devices/pci0000:00/usb1/1-" + std::to_string(++plugged);
        const auto attribute = [&](const char* name, const char* value) {
            if (value[0] != '\0') writeText(usb + "/" + name, std::string(value) + "\n");
        };
        attribute("idVendor", chip.vid);
        attribute("idProduct", chip.pid);
        attribute("bcdDevice", chip.release);
        attribute("version", chip.usbVersion);
        attribute("manufacturer", chip.manufacturer);
        attribute("product", chip.product);
        attribute("serial", chip.serial);
        const std::string interface = usb + "/" + fs::path(usb).filename().string() + ":1.0";
        const bool modem = std::string(chip.driver) == "cdc_acm";
        const std::string port = modem ? interface : interface + "/" + tty;
        fs::create_directories(port);
        const std::string driverFolder =
            sys + (modem ? "/bus/usb/drivers/" : "/bus/usb-serial/drivers/") + chip.driver;
        fs::create_directories(driverFolder);
        fs::create_directory_symlink(driverFolder, port + "/driver");
        if (chip.latencyMs >= 0)
            writeText(port + "/latency_timer", std::to_string(chip.latencyMs) + "\n");
        fs::create_directories(sys + "/class/tty/" + tty);
        fs::create_directory_symlink(port, sys + "/class/tty/" + tty + "/device");
        fs::create_directories(sys + "/bus/usb/devices");
        fs::create_directory_symlink(usb,
                                     sys + "/bus/usb/devices/" + fs::path(usb).filename().string());
        if (!byId.empty()) fs::create_symlink("../../" + tty, dev + "/serial/by-id/" + byId);
    }

    // A board UART (type 0: a name the 8250 driver keeps with no UART behind it).
    void addUart(const std::string& tty, int type, long clock) {
        const std::string port = sys + "/devices/platform/serial8250/" + tty;
        fs::create_directories(port);
        fs::create_directories(sys + "/bus/platform/drivers/serial8250");
        fs::create_directory_symlink(sys + "/bus/platform/drivers/serial8250", port + "/driver");
        writeText(sys + "/class/tty/" + tty + "/type", std::to_string(type) + "\n");
        writeText(sys + "/class/tty/" + tty + "/uartclk", std::to_string(clock) + "\n");
        fs::create_directory_symlink(port, sys + "/class/tty/" + tty + "/device");
    }

    ProgramRun aldlport(const std::vector<std::string>& args) const {
        return runProgram(ALDLPORT_EXE, args);
    }

    TempFolder folder;
    std::string sys, dev;
    int plugged = 0;
};

constexpr UsbChip FT232R{"0403",     "6001", "0600", " 2.00", "ftdi_sio", "FTDI", "FT232R USB UART",
                         "A50285BI", 16};

TEST(AldlportList, EachChipFamilyGetsItsVerdictForTheRate) {
    const struct {
        const char* what;
        UsbChip chip;
        std::vector<const char*> expected;
    } cases[] = {
        {"FT232R, default latency",
         FT232R,
         {"chip:      FTDI FT232R\n", "8192 baud: 8191.1 baud (-0.01 %)", "serial:    A50285BI\n",
          "latency:   16 ms: bytes come in bursts up to 16 ms apart, up to 32 ms more a sample",
          "aldlport latency "}},
        {"FT232R, latency lowered",
         {"0403", "6001", "0600", " 2.00", "ftdi_sio", "FTDI", "FT232R USB UART", "A1", 1},
         {"latency:   1 ms: bytes are handed over at once"}},
        {"FT232H, the 12 MHz clock",
         {"0403", "6014", "0900", " 2.00", "ftdi_sio", "FTDI", "FT232H", "FT1", 16},
         {"chip:      FTDI FT232H\n", "8192 baud: 8191.8 baud (-0.002 %)"}},
        {"FT2232C",
         {"0403", "6010", "0500", " 2.00", "ftdi_sio", "FTDI", "Dual RS232", "", 16},
         {"chip:      FTDI FT2232C/D\n", "8191.1 baud"}},
        {"bricked FTDI seen through a forced driver",
         {"0403", "0000", "0600", " 2.00", "ftdi_sio", "FTDI", "FT232R USB UART", "A2", 16},
         {"warning:   a counterfeit FTDI chip that FTDI's Windows driver bricked"}},
        {"CP2102: a fixed table",
         {"10c4", "ea60", "0100", " 1.10", "cp210x", "Silicon Labs",
          "CP2102 USB to UART Bridge Controller", "0001", -1},
         {"chip:      Silicon Labs CP2102\n",
          "8192 baud: cannot: a fixed table of rates (the driver sets 9600 baud, +17.2 %)"}},
        {"CP2102N: a divisor",
         {"10c4", "ea60", "0100", " 2.00", "cp210x", "Silicon Labs",
          "CP2102N USB to UART Bridge Controller", "9a3c", -1},
         {"chip:      Silicon Labs CP2102N\n", "8191.1 baud (-0.01 %)"}},
        {"CP2104",
         {"10c4", "ea60", "0100", " 2.00", "cp210x", "Silicon Labs",
          "CP2104 USB to UART Bridge Controller", "01", -1},
         {"chip:      Silicon Labs CP2104\n", "8191.1 baud"}},
        {"CP210x the strings do not name",
         {"10c4", "ea60", "0100", " 2.00", "cp210x", "", "USB Serial", "", -1},
         {"8192 baud: not known: the product string does not say which: a CP2102 makes 9600"}},
        {"PL2303HX: works here, not on Windows",
         {"067b", "2303", "0300", " 2.00", "pl2303", "Prolific Technology Inc.",
          "USB-Serial Controller", "", -1},
         {"chip:      Prolific PL2303HX or HXA\n", "8196.7 baud (+0.06 %)",
          "warning:   on Windows, Prolific's driver stops the PL2303HXA and the clones",
          "Code 10"}},
        {"PL2303GC: the rate as a number",
         {"067b", "23a3", "0100", " 2.00", "pl2303", "Prolific Technology Inc.",
          "USB-Serial Controller", "", -1},
         {"8192 baud: asked as a number: the G series"}},
        {"CH340 without a serial number",
         {"1a86", "7523", "0264", " 1.10", "ch341", "", "USB Serial", "", -1},
         {"chip:      WCH CH340\n", "8196.7 baud (+0.06 %)",
          "serial:    none: the by-id name depends on the USB socket\n"}},
        {"a modem-class device",
         {"2341", "0043", "0001", " 1.10", "cdc_acm", "Arduino (www.arduino.cc)", "Uno", "7543",
          -1},
         {"kind:      USB modem-class device\n", "8192 baud: asked as a number: the rate goes to "
                                                 "its firmware"}},
    };
    for (const auto& c : cases) {
        FakeSystem system;
        const bool modem = std::string(c.chip.driver) == "cdc_acm";
        const std::string tty = modem ? "ttyACM0" : "ttyUSB0";
        system.addUsb(tty, c.chip);
        const ProgramRun run = system.aldlport({"list"});
        EXPECT_EQ(run.exitCode, 0) << c.what;
        EXPECT_THAT(run.out, HasSubstr(system.dev + "/" + tty + "\n")) << c.what;
        EXPECT_THAT(run.out, HasSubstr(std::string("driver:    ") + c.chip.driver)) << c.what;
        for (const char* line : c.expected)
            EXPECT_THAT(run.out, HasSubstr(line)) << c.what << "\n" << run.out;
        // Only what lags costs: a timer that is already low gets no advice.
        if (c.chip.latencyMs >= 0 && c.chip.latencyMs <= 2) {
            EXPECT_THAT(run.out, Not(HasSubstr("aldlport latency "))) << c.what;
        }
    }
}

TEST(AldlportList, BoardPortsChipsWithoutPortsAndTheOrderOfNames) {
    FakeSystem system;
    system.addUsb("ttyUSB10", FT232R);
    system.addUsb("ttyUSB2", FT232R, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    system.addUart("ttyS0", 4, 1843200);
    system.addUart("ttyS1", 0, 0);
    // A chip no driver took has no tty; the USB device is all there is of it.
    writeText(system.sys + "/devices/pci0000:00/usb1/1-9/idVendor", "0403\n");
    writeText(system.sys + "/devices/pci0000:00/usb1/1-9/idProduct", "0000\n");
    fs::create_directory_symlink(system.sys + "/devices/pci0000:00/usb1/1-9",
                                 system.sys + "/bus/usb/devices/1-9");
    // A virtual terminal: a class/tty entry with no device behind it.
    fs::create_directories(system.sys + "/class/tty/tty1");
    // Pseudo-terminals (and the ptmx beside them, no terminal of its own).
    for (const char* name : {"ptmx", "7", "10"})
        writeText(system.dev + "/pts/" + name, "");

    const ProgramRun run = system.aldlport({"list"});
    EXPECT_EQ(run.exitCode, 0);
    const std::string& out = run.out;
    const auto at = [&](const std::string& name) {
        return out.find(system.dev + "/" + name + "\n");
    };
    ASSERT_NE(at("ttyS0"), std::string::npos) << out;
    EXPECT_LT(at("ttyS0"), at("ttyUSB2"));
    EXPECT_LT(at("ttyUSB2"), at("ttyUSB10"));
    EXPECT_EQ(at("ttyS1"), std::string::npos) << "no UART behind it";
    EXPECT_EQ(at("tty1"), std::string::npos) << "no serial port";
    EXPECT_THAT(out, HasSubstr("by-id:     " + system.dev +
                               "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"));
    EXPECT_THAT(out, HasSubstr("kind:      serial port on the board\n"));
    EXPECT_THAT(out, HasSubstr("8192 baud: 8228.6 baud (+0.45 %)"));
    EXPECT_THAT(out, HasSubstr("USB device 1-9\n  kind:      USB serial chip without a port"));
    EXPECT_THAT(out, HasSubstr("warning:   a counterfeit FTDI chip"));
    EXPECT_THAT(out, HasSubstr("does not exist: udev has made no device for it"));
    EXPECT_THAT(out, HasSubstr("\nPseudo-terminals (no chip, any rate; aldlsim serves one, and "
                               "aldlport list PATH describes one):\n  " +
                               system.dev + "/pts/7 " + system.dev + "/pts/10\n"));
}

TEST(AldlportList, NoPortAtAll) {
    FakeSystem system;
    const ProgramRun run = system.aldlport({"list"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "No serial port found.\n");
}

// The device a port's name leads to, as a real terminal: the by-id name resolves through it to
// the sysfs entry, and the pseudo-terminal behind it can be held and refused.
struct Pty {
    Pty() {
        char name[64];
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
    }
    ~Pty() {
        close(slave);
        close(master);
    }
    int master = -1, slave = -1;
    std::string path;
};

TEST(AldlportList, APortNamedByItsStableNameAndHeldByAnotherProgram) {
    FakeSystem system;
    system.addUsb("ttyUSB0", FT232R, "usb-FTDI_A50285BI-if00-port0");
    Pty pty; // this test process holds it open
    ASSERT_FALSE(pty.path.empty());
    fs::create_symlink(pty.path, system.dev + "/ttyUSB0");
    const std::string byId = system.dev + "/serial/by-id/usb-FTDI_A50285BI-if00-port0";
    const ProgramRun run = system.aldlport({"list", byId, pty.path, system.dev + "/ttyUSB9"});
    EXPECT_EQ(run.exitCode, 1) << "one of them does not exist";
    EXPECT_THAT(run.out, HasSubstr(byId + "\n  kind:      USB serial adapter\n"));
    EXPECT_THAT(run.out, HasSubstr("chip:      FTDI FT232R\n"));
    EXPECT_THAT(run.out, HasSubstr("is in use by process " + std::to_string(getpid())));
    EXPECT_THAT(run.out, HasSubstr(pty.path + "\n  kind:      pseudo-terminal\n"));
    EXPECT_THAT(run.out, HasSubstr("8192 baud: no line: any rate is taken and none is made"));
    EXPECT_THAT(run.out, HasSubstr(system.dev + "/ttyUSB9\n  kind:      no such port\n"));
}

// A pseudo-terminal is held open by the program at its other end, as aldlsim holds its own:
// that is no reason to end it, since kurto can open the port beside it; a holder of kurto's lock
// (another kurto) is.
TEST(AldlportList, APseudoTerminalsServingProgramIsNoReasonToEndIt) {
    FakeSystem system;
    Pty pty; // this test process is its other end, and holds the slave open as aldlsim does
    ASSERT_FALSE(pty.path.empty());
    const std::string held = "is in use by process " + std::to_string(getpid());
    ProgramRun run = system.aldlport({"list", pty.path});
    EXPECT_THAT(run.out, HasSubstr(held)) << run.out;
    EXPECT_THAT(run.out, HasSubstr("), the program at its other end; it holds no lock, so kurto "
                                   "can open the port\n"))
        << run.out;
    EXPECT_THAT(run.out, Not(HasSubstr("try again"))) << run.out;
    ASSERT_EQ(flock(pty.slave, LOCK_EX | LOCK_NB), 0);
    run = system.aldlport({"list", pty.path});
    EXPECT_THAT(run.out, HasSubstr(held)) << run.out;
    EXPECT_THAT(run.out, HasSubstr(": end it and try again.\n")) << run.out;
}

TEST(AldlportList, AUserOutsideTheGroupIsToldWhichToJoin) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a device to a group and run as nobody";
    const group* dialout = getgrnam("dialout");
    if (dialout == nullptr || getpwnam("nobody") == nullptr || access(SETPRIV, X_OK) != 0)
        GTEST_SKIP() << "needs the dialout group, the nobody user and setpriv";
    FakeSystem system;
    const std::string& dir = system.folder.path;
    fs::create_directories(dir + "/bin");
    fs::create_directories(dir + "/lib");
    fs::copy_file(ALDLPORT_EXE, dir + "/bin/aldlport");
    fs::copy_file(TETHRA_LIBRARY, dir + "/lib/" + fs::path(TETHRA_LIBRARY).filename().string());
    system.addUsb("ttyUSB0", FT232R);
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    ASSERT_EQ(chown(pty.path.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(pty.path.c_str(), 0660), 0);
    fs::create_symlink(pty.path, system.dev + "/ttyUSB0");
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (!fs::is_symlink(entry.symlink_status()))
            fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec,
                            fs::perm_options::add);
    fs::permissions(dir, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const ProgramRun run =
        runProgram(SETPRIV, {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                             dir + "/bin/aldlport", "list", system.dev + "/ttyUSB0"});
    EXPECT_THAT(run.out, HasSubstr("access:    " + system.dev +
                                   "/ttyUSB0 belongs to group dialout, and nobody is not in it."))
        << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("sudo usermod -aG dialout $USER"));
}

TEST(AldlportLatency, ShownSetAndRefused) {
    FakeSystem system;
    system.addUsb("ttyUSB0", FT232R);
    system.addUsb("ttyUSB1", {"1a86", "7523", "0264", " 1.10", "ch341", "", "USB Serial", "", -1});
    const std::string ftdi = system.dev + "/ttyUSB0";
    fs::create_symlink("/dev/null", ftdi); // only its name matters here
    fs::create_symlink("/dev/null", system.dev + "/ttyUSB1");

    ProgramRun run = system.aldlport({"latency", ftdi});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr(ftdi + ": latency timer 16 ms: bytes come in bursts"));
    EXPECT_THAT(run.out, HasSubstr("ACTION==\"add\", SUBSYSTEM==\"usb-serial\", "
                                   "DRIVERS==\"ftdi_sio\", ATTR{latency_timer}=\"1\""));

    run = system.aldlport({"latency", ftdi, "1"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr("Set: " + ftdi + ": latency timer 1 ms"));
    EXPECT_EQ(readFile(system.sys + "/class/tty/ttyUSB0/device/latency_timer"), "1\n");

    const struct {
        std::vector<std::string> args;
        int status;
        const char* said;
    } refused[] = {
        {{"latency", system.dev + "/ttyUSB1"}, 1, "no FTDI port (driver ch341)"},
        {{"latency", system.dev + "/ttyUSB7"}, 1, "no such port"},
        {{"latency", ftdi, "0"}, 2, ""},
        {{"latency", ftdi, "300"}, 2, ""},
        {{"latency", ftdi, "5ms"}, 2, ""},
        {{"latency"}, 2, ""},
    };
    for (const auto& c : refused) {
        run = system.aldlport(c.args);
        EXPECT_EQ(run.exitCode, c.status) << c.args.back();
        EXPECT_THAT(run.out, HasSubstr(c.said)) << c.args.back();
    }
    EXPECT_EQ(readFile(system.sys + "/class/tty/ttyUSB0/device/latency_timer"), "1\n");
}

// What sysfs says of the chip and what the line shows agree: an FT232R at its default latency,
// its echo held in bursts by the simulator as the chip would.
TEST(AldlportList, TheLineTestNamesTheChipAndSeesItsTimer) {
    FakeSystem system;
    system.addUsb("ttyUSB0", FT232R);
    SimProcess sim = startSim({"--burst-ms", "16"});
    ASSERT_FALSE(sim.path.empty());
    fs::create_symlink(sim.path, system.dev + "/ttyUSB0");
    const ProgramRun run = system.aldlport({"test", system.dev + "/ttyUSB0"});
    stopSim(sim);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr("  chip:      FTDI FT232R\n  8192 baud: 8191.1 baud (-0.01 %)"));
    EXPECT_THAT(run.out, HasSubstr("  latency:   16 ms: bytes come in bursts"));
    EXPECT_THAT(run.out, HasSubstr("Arrival:    in "));
    EXPECT_THAT(run.out, HasSubstr("Result:     the cable will work for kurto\n"));
}

TEST(KurtoLatencyNote, SaidForAnFtdiPortThatHoldsBytesBack) {
    const struct {
        int latencyMs;
        const char* driver;
        bool said;
    } cases[] = {{16, "ftdi_sio", true},
                 {3, "ftdi_sio", true},
                 {2, "ftdi_sio", false},
                 {16, "ch341", false}};
    for (const auto& c : cases) {
        FakeSystem system;
        UsbChip chip = FT232R;
        chip.latencyMs = c.latencyMs;
        chip.driver = c.driver;
        system.addUsb("ttyUSB0", chip);
        // kurto reads sysfs before it opens the port, so a device that is not there will do.
        const ProgramRun run = runProgram(KURTO_EXE, {"-p", system.dev + "/ttyUSB0", "-n", "1"});
        const std::string line = "Info: " + system.dev +
                                 "/ttyUSB0 is an FTDI adapter whose "
                                 "latency timer is " +
                                 std::to_string(c.latencyMs) + " ms";
        if (c.said) {
            EXPECT_THAT(run.out, HasSubstr(line + ": replies come in bursts up to " +
                                           std::to_string(c.latencyMs) + " ms apart, up to " +
                                           std::to_string(2 * c.latencyMs) +
                                           " ms more a sample; "
                                           "`aldlport latency " +
                                           system.dev +
                                           "/ttyUSB0 1` "
                                           "lowers it.\n\n"))
                << run.out;
        } else {
            EXPECT_THAT(run.out, Not(HasSubstr("latency timer"))) << c.latencyMs << c.driver;
        }
    }
}

} // namespace
