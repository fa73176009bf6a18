// The settings file under duress: a full disk, a read-only place, a directory, FIFO or device in its way, junk in it.
#include "IniFile.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using ruvo::IniFile;

namespace {

// The file a user's earlier run left behind, with values unlike the defaults.
const QByteArray previous = "[Ruvo]\r\nTop=7\r\nLeft=8\r\nRegler=3\r\nStayOnTop=1\r\nBeep=1\r\n\r\n[Other]\r\nKeep=me\r\n\r\n";

// The five values as the program writes them at its end.
void writeProgramValues(IniFile &ini)
{
    ini.writeInteger(u"Ruvo", u"Top", 118);
    ini.writeInteger(u"Ruvo", u"Left", 232);
    ini.writeInteger(u"Ruvo", u"Regler", 2);
    ini.writeBool(u"Ruvo", u"StayOnTop", false);
    ini.writeBool(u"Ruvo", u"Beep", false);
}

// The five values as the program reads them at its start, with its defaults.
struct Values {
    int32_t top, left, regler;
    bool stayOnTop, beep;
    bool operator==(const Values &) const = default;
};

Values readProgramValues(const IniFile &ini)
{
    return {ini.readInteger(u"Ruvo", u"Top", 118), ini.readInteger(u"Ruvo", u"Left", 232),
            ini.readInteger(u"Ruvo", u"Regler", 2), ini.readBool(u"Ruvo", u"StayOnTop", false),
            ini.readBool(u"Ruvo", u"Beep", false)};
}

void PrintTo(const Values &v, std::ostream *os)
{
    *os << "{Top " << v.top << ", Left " << v.left << ", Regler " << v.regler << ", StayOnTop " << v.stayOnTop
        << ", Beep " << v.beep << "}";
}

const Values defaults{118, 232, 2, false, false};
const Values previousValues{7, 8, 3, true, true};

class SettingsDuressTest : public testing::Test {
protected:
    void TearDown() override
    {
        if (mounted) {
            EXPECT_EQ(::umount(place().c_str()), 0) << std::strerror(errno);
        }
    }

    std::string place() const { return dir.path().toStdString(); }
    QString path() const { return dir.filePath(QStringLiteral("Ruvo.ini")); }

    // A small memory file system over the test's directory, for this test
    // only. Gives why it could not be had (the test is then skipped), else "".
    std::string mountSmallDisk(const char *options)
    {
        if (::geteuid() != 0)
            return "mounting a small file system needs root";
        mounted = ::mount("tmpfs", place().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
        return mounted ? "" : std::string("mounting a small file system was refused: ") + std::strerror(errno);
    }

    void remountReadOnly()
    {
        ASSERT_EQ(::mount(nullptr, place().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }

    // Writes raw bytes, reporting a short write (a full disk) as false.
    bool put(const QString &name, const QByteArray &bytes) const
    {
        const int fd = ::open(dir.filePath(name).toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const bool whole = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
        return ::close(fd) == 0 && whole;
    }

    QByteArray contents() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Everything in the directory, by name: a failed save leaves no temporary file behind.
    std::string entries() const
    {
        QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                       | QDir::NoDotAndDotDot);
        names.sort();
        return names.join(u' ').toStdString();
    }

    QTemporaryDir dir;
    bool mounted = false;
};

} // namespace

TEST_F(SettingsDuressTest, FullDiskKeepsThePreviousFile)
{
    if (const std::string why = mountSmallDisk("size=16k"); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(put(QStringLiteral("Ruvo.ini"), previous));
    // Fill every block that is left.
    EXPECT_FALSE(put(QStringLiteral("filler"), QByteArray(64 * 1024, 'x')));

    IniFile ini(path());
    EXPECT_EQ(readProgramValues(ini), previousValues);
    writeProgramValues(ini);
    EXPECT_FALSE(ini.save());
    EXPECT_EQ(contents(), previous);
    EXPECT_EQ(entries(), "Ruvo.ini filler");
}

TEST_F(SettingsDuressTest, NoRoomForAnotherFileKeepsThePreviousFile)
{
    // Two inodes: the directory itself and the previous file; a temporary file cannot be made.
    if (const std::string why = mountSmallDisk("size=64k,nr_inodes=2"); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(put(QStringLiteral("Ruvo.ini"), previous));
    ASSERT_FALSE(put(QStringLiteral("filler"), "x")) << "the file system still had room for a file";

    IniFile ini(path());
    writeProgramValues(ini);
    EXPECT_FALSE(ini.save());
    EXPECT_EQ(contents(), previous);
    EXPECT_EQ(entries(), "Ruvo.ini");
}

TEST_F(SettingsDuressTest, ReadOnlyPlaceKeepsThePreviousFile)
{
    // Root ignores permission bits; a read-only file system stops it too.
    if (const std::string why = mountSmallDisk("size=64k"); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(put(QStringLiteral("Ruvo.ini"), previous));
    remountReadOnly();

    IniFile ini(path());
    EXPECT_EQ(readProgramValues(ini), previousValues);
    writeProgramValues(ini);
    EXPECT_FALSE(ini.save());
    EXPECT_EQ(contents(), previous);
    EXPECT_EQ(entries(), "Ruvo.ini");
}

TEST_F(SettingsDuressTest, DirectoryInTheWayReadsDefaultsAndIsLeftAlone)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Ruvo.ini")));
    ASSERT_TRUE(put(QStringLiteral("Ruvo.ini/inside"), previous));

    IniFile ini(path());
    EXPECT_EQ(readProgramValues(ini), defaults);
    writeProgramValues(ini);
    EXPECT_FALSE(ini.save());
    EXPECT_TRUE(QFileInfo(path()).isDir());
    QFile inside(dir.filePath(QStringLiteral("Ruvo.ini/inside")));
    ASSERT_TRUE(inside.open(QIODevice::ReadOnly));
    EXPECT_EQ(inside.readAll(), previous);
    EXPECT_EQ(entries(), "Ruvo.ini");
}

namespace {

// Bytes of every value, NULs, stray CRs and broken UTF-8 among them, but no
// "[": no section can start in them.
QByteArray junk(qsizetype size)
{
    QByteArray bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char &byte : bytes) {
        state = state * 1664525 + 1013904223;
        byte = char(state >> 24);
        if (byte == '[')
            byte = '\n';
    }
    return bytes;
}

template <std::size_t N>
QByteArray withNuls(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

struct JunkCase {
    const char *name;
    QByteArray file;
    Values expected; // as read at start
};

void PrintTo(const JunkCase &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsJunkTest : public SettingsDuressTest, public testing::WithParamInterface<JunkCase> {};

} // namespace

TEST_P(SettingsJunkTest, ReadsWhatItCanAndWritesAGoodFile)
{
    const JunkCase &c = GetParam();
    ASSERT_TRUE(put(QStringLiteral("Ruvo.ini"), c.file));

    IniFile ini(path());
    EXPECT_EQ(readProgramValues(ini), c.expected);
    ini.writeInteger(u"Ruvo", u"Top", 40);
    ini.writeInteger(u"Ruvo", u"Regler", 3);
    ini.writeBool(u"Ruvo", u"Beep", true);
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readProgramValues(IniFile(path())), (Values{40, c.expected.left, 3, c.expected.stayOnTop, true}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsJunkTest,
    testing::Values(JunkCase{"Binary", junk(64 * 1024), defaults},
                    JunkCase{"SectionAmidBinary", junk(4096) + "\n[Ruvo]\r\nLeft=-9\r\n" + junk(4096) + "\nStayOnTop=1\n" + junk(4096),
                             Values{118, -9, 2, true, false}},
                    JunkCase{"NulInsideValues", withNuls("[Ruvo]\r\nTop=1\0002\r\nLeft=\0\r\nStayOnTop=1\r\n"),
                             Values{118, 232, 2, true, false}}),
    [](const testing::TestParamInfo<JunkCase> &info) { return std::string(info.param.name); });

namespace {

// What stands at `path`, as far as a replacement would change it.
std::string describe(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0)
        return "nothing";
    if (S_ISLNK(status.st_mode))
        return "a link to " + QFile::symLinkTarget(path).toStdString();
    if (S_ISFIFO(status.st_mode))
        return "a FIFO";
    QFile file(path);
    if (!S_ISREG(status.st_mode) || !file.open(QIODevice::ReadOnly))
        return "something else";
    return "a file of " + std::to_string(status.st_size) + " bytes, MD5 "
           + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex().toStdString();
}

// The previous values, then comment lines up to `size` bytes.
QByteArray paddedTo(qsizetype size)
{
    QByteArray bytes = previous;
    while (bytes.size() < size)
        bytes += "; padding\r\n";
    bytes.truncate(size);
    return bytes;
}

struct StrangeCase {
    const char *name;
    std::function<void(const QString &path)> make;
};

void PrintTo(const StrangeCase &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsStrangeFileTest : public SettingsDuressTest, public testing::WithParamInterface<StrangeCase> {};

} // namespace

TEST_P(SettingsStrangeFileTest, IsLeftAloneAndReadsAsDefaults)
{
    GetParam().make(path());
    const std::string before = describe(path());

    auto reading = std::async(std::launch::async, [this] { return std::make_unique<IniFile>(path()); });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Give a reader stuck on a FIFO its end of file, so that the test can go on.
        ::close(::open(QFile::encodeName(path()).constData(), O_WRONLY | O_NONBLOCK));
        FAIL() << "reading " << before << " did not come back within 5 s";
    }
    const auto ini = reading.get();
    EXPECT_EQ(readProgramValues(*ini), defaults);
    writeProgramValues(*ini);
    EXPECT_FALSE(ini->save());
    EXPECT_EQ(describe(path()), before);
    EXPECT_EQ(entries(), "Ruvo.ini");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsStrangeFileTest,
    testing::Values(
        StrangeCase{"Fifo", [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0); }},
        StrangeCase{"LinkToDevZero", [](const QString &path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); }},
        StrangeCase{"LargerThanAnySettingsFile",
                    [](const QString &path) {
                        QFile file(path);
                        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                        ASSERT_EQ(file.write(paddedTo(IniFile::MaxSize + 1)), IniFile::MaxSize + 1);
                    }}),
    [](const testing::TestParamInfo<StrangeCase> &info) { return std::string(info.param.name); });

TEST_F(SettingsDuressTest, LargestSettingsFileIsReadAndReplaced)
{
    ASSERT_TRUE(put(QStringLiteral("Ruvo.ini"), paddedTo(IniFile::MaxSize)));
    IniFile ini(path());
    EXPECT_EQ(readProgramValues(ini), previousValues);
    writeProgramValues(ini);
    EXPECT_TRUE(ini.save());
    EXPECT_EQ(readProgramValues(IniFile(path())), defaults);
}
