// Tests of the settings file class against real files: form, reading rules, failures.
#include "IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using ruvo::IniFile;

namespace {

// Each test has a temporary directory of its own and works on one path in it. put() lays down raw
// bytes before an IniFile is built, and contents() fetches what save() left, so the form on disk
// is compared byte for byte without going through the class under test.
class IniFileTest : public testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("Ruvo.ini")); }

    // Returns void because the ASSERT macros need it. QFile's destructor flushes and closes on
    // return, so the bytes are on disk before the test goes on.
    void put(const QByteArray &bytes) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // A file that cannot be opened gives "<missing>", which keeps it apart from an empty one.
    QByteArray contents() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // The five values as the program writes them at its end.
    static void writeDefaults(IniFile &ini)
    {
        ini.writeInteger(u"Ruvo", u"Top", 118);
        ini.writeInteger(u"Ruvo", u"Left", 232);
        ini.writeInteger(u"Ruvo", u"Regler", 2);
        ini.writeBool(u"Ruvo", u"StayOnTop", false);
        ini.writeBool(u"Ruvo", u"Beep", false);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(IniFileTest, FirstStartWritesTheSixLines)
{
    IniFile ini(path());
    writeDefaults(ini);
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(contents(), "[Ruvo]\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\n\r\n");
}

// Section and key names match in any case: writing Ruvo/Top changes "TOP=5" under "[ruvo]" to
// "TOP=118". The loose line without "=" survives too, and "[Last]", which came without a closing
// blank line, gets one.
TEST_F(IniFileTest, RewriteKeepsOtherSectionsAndKeysInPlace)
{
    put("[Other]\r\nA=1\r\nloose line\r\n\r\n"
        "[ruvo]\r\nTOP=5\r\nUnknown=x\r\nBeep=1\r\n\r\n"
        "[Last]\r\nZ=9\r\n");
    IniFile ini(path());
    writeDefaults(ini);
    ini.writeInteger(u"Extra", u"Count", -20);
    ASSERT_TRUE(ini.save());
    // Existing keys keep their place and spelling; new ones go to the end of
    // their section, a new section to the end of the file.
    EXPECT_EQ(contents(), "[Other]\r\nA=1\r\nloose line\r\n\r\n"
                          "[ruvo]\r\nTOP=118\r\nUnknown=x\r\nBeep=0\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\n\r\n"
                          "[Last]\r\nZ=9\r\n\r\n"
                          "[Extra]\r\nCount=-20\r\n\r\n");
}

// Nothing is written before save(), so the result shows what loading and saving do by themselves:
// "  Top  =  7  " becomes "Top=7", "[ Ruvo ]" loses its inner blanks and LF becomes CRLF.
TEST_F(IniFileTest, RewriteDropsCommentsBlanksAndLinesBeforeTheFirstSection)
{
    put("Stray=1\n; a comment\n\n  [ Ruvo ]  \n;Top=3\n\n   \n  Top  =  7  \nLeft= 8\n");
    IniFile ini(path());
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(contents(), "[Ruvo]\r\nTop=7\r\nLeft=8\r\n\r\n");
}

// The first reads are answered before anything is on disk; the second object can know the values
// from the file alone.
TEST_F(IniFileTest, ValuesWrittenAreReadBack)
{
    IniFile ini(path());
    ini.writeInteger(u"Ruvo", u"Top", -40);
    ini.writeBool(u"Ruvo", u"Beep", true);
    EXPECT_EQ(ini.readInteger(u"RUVO", u"top", 0), -40);
    EXPECT_TRUE(ini.readBool(u"Ruvo", u"Beep", false));
    ASSERT_TRUE(ini.save());
    const IniFile reread(path());
    EXPECT_EQ(reread.readInteger(u"Ruvo", u"Top", 0), -40);
    EXPECT_TRUE(reread.readBool(u"Ruvo", u"Beep", false));
}

// The section limits the deletion: "mediakeys=1" goes from [Ruvo] although its case differs, while
// the same key in [Other] stays. Deleting from a section that does not exist does not create it.
TEST_F(IniFileTest, ADeletedKeyLeavesNoLineAndTheRestAsItStood)
{
    put("[Ruvo]\r\nTop=1\r\nmediakeys=1\r\nBeep=0\r\n\r\n[Other]\r\nMediaKeys=1\r\n");
    IniFile ini(path());
    ini.deleteKey(u"RUVO", u"MediaKeys");
    ini.deleteKey(u"Missing", u"MediaKeys");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(contents(), "[Ruvo]\r\nTop=1\r\nBeep=0\r\n\r\n[Other]\r\nMediaKeys=1\r\n\r\n");
}

namespace {

struct ReadCase {
    const char *name;
    const char *file; // nullptr: no file at all
    // No case stores a 2, so an expected 2 means that the default was taken.
    int32_t expected; // for key "Regler" in section "Ruvo", default 2
};

class IniFileRead : public IniFileTest, public testing::WithParamInterface<ReadCase> {};

} // namespace

TEST_P(IniFileRead, ReadsIntegerOrDefault)
{
    const ReadCase &c = GetParam();
    // A null file skips put(), so the path does not exist; "" still creates an empty file.
    if (c.file)
        put(c.file);
    EXPECT_EQ(IniFile(path()).readInteger(u"Ruvo", u"Regler", 2), c.expected);
}

// The names become part of the test names, so they must be unique and purely alphanumeric.
// OutOfRange is one above the int32_t maximum and must give the default, not a clamped or wrapped
// number. LfOnly also has no line end after its last value.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileRead,
    testing::Values(ReadCase{"NoFile", nullptr, 2},
                    ReadCase{"EmptyFile", "", 2},
                    ReadCase{"Decimal", "[Ruvo]\r\nRegler=3\r\n", 3},
                    ReadCase{"Negative", "[Ruvo]\r\nRegler=-5\r\n", -5},
                    ReadCase{"Hexadecimal", "[Ruvo]\r\nRegler=0x3\r\n", 3},
                    ReadCase{"DollarHex", "[Ruvo]\r\nRegler=$10\r\n", 16},
                    ReadCase{"NotANumber", "[Ruvo]\r\nRegler=abc\r\n", 2},
                    ReadCase{"EmptyValue", "[Ruvo]\r\nRegler=\r\n", 2},
                    ReadCase{"NoEquals", "[Ruvo]\r\nRegler\r\n", 2},
                    ReadCase{"OutOfRange", "[Ruvo]\r\nRegler=2147483648\r\n", 2},
                    ReadCase{"OtherCase", "[RUVO]\nregler=7\n", 7},
                    ReadCase{"BlanksTrimmed", "  [  Ruvo  ]  \n \t Regler \t = \t 7 \t \n", 7},
                    ReadCase{"LfOnly", "[Ruvo]\nTop=1\nRegler=9", 9},
                    ReadCase{"CommentedOut", "[Ruvo]\r\n;Regler=7\r\n", 2},
                    ReadCase{"CommentThenValue", "[Ruvo]\r\n; Regler=7\r\nRegler=8\r\n", 8},
                    ReadCase{"BeforeFirstSection", "Regler=7\r\n[Ruvo]\r\n", 2},
                    ReadCase{"OtherSectionOnly", "[Other]\r\nRegler=7\r\n", 2},
                    ReadCase{"SectionsApart", "[Other]\r\nRegler=7\r\n[Ruvo]\r\nRegler=4\r\n", 4},
                    ReadCase{"MissingKey", "[Ruvo]\r\nTop=100\r\n", 2}),
    [](const testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

TEST_F(IniFileTest, BooleansAreIntegersWithNonZeroTrue)
{
    put("[Ruvo]\r\nOne=1\r\nZero=0\r\nFive=5\r\nMinus=-1\r\nJunk=yes\r\n");
    const IniFile ini(path());
    // Stored numbers are read with the opposite default, so a right answer cannot come from the
    // default. Junk and missing keys are read with both, to show that the caller's default is
    // returned.
    const struct {
        const char16_t *key;
        bool defaultValue;
        bool expected;
    } cases[] = {
        {u"One", false, true},    {u"Zero", true, false},   {u"Five", false, true},
        {u"Minus", false, true},  {u"Junk", true, true},    {u"Junk", false, false},
        {u"Missing", true, true}, {u"Missing", false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ini.readBool(u"Ruvo", c.key, c.defaultValue), c.expected)
            << QString::fromUtf16(c.key).toStdString() << " default " << c.defaultValue;
}

TEST_F(IniFileTest, UnwritablePlaceReportsFailure)
{
    // The settings path lies under a regular file: nothing can be created there.
    put("[Ruvo]\r\nTop=1\r\n");
    // Building the object on an impossible path is allowed; the failure shows in the result of
    // save().
    IniFile ini(path() + QStringLiteral("/Ruvo.ini"));
    writeDefaults(ini);
    EXPECT_FALSE(ini.save());
    EXPECT_EQ(contents(), "[Ruvo]\r\nTop=1\r\n");
}

TEST_F(IniFileTest, FullDiskKeepsThePreviousFile)
{
    const QByteArray previous = "[Ruvo]\r\nTop=1\r\n\r\n";
    put(previous);
    IniFile ini(path());
    writeDefaults(ini);

    // A file size limit makes the write fail the way a full disk does, for root too.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ ends the process by default. Ignored, it lets the write return an error that save()
    // can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    // The new text takes 60 bytes, so it cannot fit in 20. Only the soft limit is lowered, which
    // lets an unprivileged process raise it again.
    tiny.rlim_cur = 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The result is kept and checked later, because the limit holds for the whole process and must
    // be lifted before anything else writes or the test returns early.
    const bool savedOk = ini.save();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(savedOk);
    EXPECT_EQ(contents(), previous);
    // Hidden files are listed too, so a leftover temporary file would show under any name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Ruvo.ini")});
}

TEST_F(IniFileTest, ReadOnlyDirectoryKeepsThePreviousFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root";
    const QByteArray previous = "[Ruvo]\r\nTop=1\r\n\r\n";
    put(previous);
    IniFile ini(path());
    writeDefaults(ini);
    // The file itself stays writable, so a save that overwrote it in place would succeed and fail
    // this test. Without write permission on the directory no new file can be created or renamed
    // there.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    const bool savedOk = ini.save();
    // Restored before the checks, so that QTemporaryDir can remove the directory's contents
    // whatever they find.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(savedOk);
    EXPECT_EQ(contents(), previous);
}

TEST_F(IniFileTest, TextsAreReadBackAndDeletedKeysAreGone)
{
    put("[Ruvo]\r\nTop=1\r\nSaveFolder=/old\r\nBeep=0\r\n\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readString(u"ruvo", u"savefolder", QStringLiteral("none")), "/old");
    EXPECT_EQ(ini.readString(u"Ruvo", u"SaveFormat", QStringLiteral("none")), "none");
    ini.writeString(u"Ruvo", u"SaveFormat", QStringLiteral("mp3"));
    ini.deleteKey(u"Ruvo", u"SAVEFOLDER");
    // Only the first "=" separates key and value, so "Place=/home/a b/x=y" must read back as
    // "/home/a b/x=y", inner blank included.
    ini.writeString(u"Other", u"Place", QStringLiteral("/home/a b/x=y"));
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(contents(), "[Ruvo]\r\nTop=1\r\nBeep=0\r\nSaveFormat=mp3\r\n\r\n[Other]\r\nPlace=/home/a b/x=y\r\n\r\n");
    EXPECT_EQ(IniFile(path()).readString(u"Other", u"Place", {}), "/home/a b/x=y");
}
