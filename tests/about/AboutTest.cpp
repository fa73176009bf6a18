// The About box: link hover and clicks, OK, version text, pictures, placement.
#include "About.h"
#include "Config.h"
#include "Main.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// One application for every test, gone before the toolkit's own globals are.
class Application : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The platform plugin is chosen while QApplication is constructed, so the variable has to
        // be set first. Only DISPLAY and an explicit choice of platform count here: a session
        // offering nothing but a Wayland socket runs offscreen too.
        if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }

private:
    // QApplication keeps references to argc and argv rather than copies, so they are members
    // declared ahead of `app` and outlive it.
    int argc = 1;
    // Ten letters and the closing zero fill the 11 bytes.
    char name[11] = "about_test";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
};
// Registering happens during static initialisation, but SetUp runs only inside RUN_ALL_TESTS, so
// the application isn't built before main. GoogleTest owns the environment and deletes it.
[[maybe_unused]] const auto *const application = ::testing::AddGlobalTestEnvironment(new Application);

// Stands in for the desktop's browser and mail program: keeps what it was asked to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls()
    {
        // The handler is called by its name through the meta-object system, which is why `open`
        // must stay invokable and the class needs Q_OBJECT. A link with a scheme not listed here
        // would still go to the desktop.
        for (const char *scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // URL handlers belong to the whole process. Taking them away lets a later test, such as
    // UnopenedLink, meet the desktop's own way of opening links.
    ~OpenedUrls() override
    {
        for (const char *scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // Kept fully encoded, so that a comparison sees %20 rather than a space.
    Q_INVOKABLE void open(const QUrl &url) { urls.append(url.toString(QUrl::FullyEncoded)); }
    QStringList urls;
};

// Gives each test a fresh box without a parent window, already on screen. A failed ASSERT in SetUp
// keeps the test's body from running.
class AboutBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TAboutForm>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    std::unique_ptr<TAboutForm> form;
};

TEST_F(AboutBox, LinkLabelsAreUnderlinedOnlyWhileTheMouseIsOverThem)
{
    for (QLabel *label : {form->Label6, form->Label7}) {
        SCOPED_TRACE(label->objectName().toStdString());
        // The other link is watched as well, so a hover that underlined both would fail.
        QLabel *other = label == form->Label6 ? form->Label7 : form->Label6;
        EXPECT_FALSE(label->font().underline());

        // On a real display the pointer moves asynchronously: wait for it to arrive.
        QTest::mouseMove(label, label->rect().center());
        EXPECT_TRUE(QTest::qWaitFor([label] { return label->font().underline(); }));
        EXPECT_FALSE(other->font().underline());

        // Leaving for a plain label takes the pointer off the link, so the next pass again starts
        // with neither underlined.
        QTest::mouseMove(form->Label4, form->Label4->rect().center());
        EXPECT_TRUE(QTest::qWaitFor([label] { return !label->font().underline(); }));
    }
}

// Ruvo has no web site: its home page is the README installed beside it.
TEST_F(AboutBox, LinksOpenTheInstalledReadmeAndAMailWithTheVersionAsSubject)
{
    // Declared before the main form and so destroyed after it: the folder is still there while the
    // form closes. It also keeps the user's own settings out of the test.
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    const std::unique_ptr<TMainForm> mainForm(new TMainForm(settings.filePath(QStringLiteral("Ruvo.ini"))));
    OpenedUrls opened;

    QTest::mouseClick(form->Label6, Qt::LeftButton);
    QTest::mouseClick(form->Label7, Qt::LeftButton);

    // The README's path is relative to the parent of the program's folder, and cleanPath folds the
    // "..": a program in /usr/bin and a README at share/x give /usr/share/x.
    const QString readme = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../" RUVO_README);
    const QString mail = QString::fromLatin1(ruvo::config::contactMail);
    // Comparing whole lists checks the order and the count too: one link opened for each click,
    // the README first.
    EXPECT_EQ(opened.urls, QStringList({QUrl::fromLocalFile(readme).toString(QUrl::FullyEncoded),
                                        "mailto:" + mail + "?subject=Ruvo%20" RUVO_VERSION}));
    EXPECT_TRUE(QFile::exists(readme)) << qPrintable(readme);
    EXPECT_EQ(form->Label6->toolTip(), readme);
    // Whole, or shortened in its middle where it would run under OK.
    EXPECT_TRUE(form->Label6->text() == readme || form->Label6->text().contains(QChar(0x2026)))
        << qPrintable(form->Label6->text());
    EXPECT_FALSE(form->Label6->geometry().intersects(form->OKButton->geometry()));
    EXPECT_EQ(form->Label7->text(), mail);
    EXPECT_FALSE(mail.contains(QLatin1String("@example."))) << "a placeholder address";
}

// Where no program takes a link, a box says so and gives the address. Each case runs
// with no program on the path, as a desktop with neither browser nor mail program has.
struct UnopenedCase {
    const char *name;
    bool mail;        // the mail link, else the home page
    const char *said; // what the box says
};

// GoogleTest finds this by argument-dependent lookup and uses it in its messages; otherwise it
// would print the raw bytes of the struct.
void PrintTo(const UnopenedCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnopenedLink : public AboutBox, public testing::WithParamInterface<UnopenedCase> {};

TEST_P(UnopenedLink, IsToldInABoxWithTheAddress)
{
    QTemporaryDir settings, emptyPath;
    ASSERT_TRUE(settings.isValid() && emptyPath.isValid());
    const std::unique_ptr<TMainForm> mainForm(new TMainForm(settings.filePath(QStringLiteral("Ruvo.ini"))));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", emptyPath.path().toLocal8Bit());
    // Either variable could name a browser by its full path, which an empty PATH would not hide.
    for (const char *browser : {"BROWSER", "DEFAULT_BROWSER"})
        qunsetenv(browser);
    const QString readme = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../" RUVO_README);

    QString said;
    QTimer answerer;
    // The click below does not return while a modal box runs its own event loop, so the box has to
    // be answered from a timer firing inside that loop. Text is taken before accepting. If no box
    // appears, `said` stays empty and the checks fail.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); box && box->isVisible()) {
            said = box->text();
            box->accept();
        }
    });
    answerer.start(10);
    QTest::mouseClick(GetParam().mail ? form->Label7 : form->Label6, Qt::LeftButton);
    answerer.stop();

    // Put back before the checks, so that a failing one cannot leave later tests without a path.
    qputenv("PATH", path);
    EXPECT_TRUE(said.contains(QLatin1String(GetParam().said))) << qPrintable(said);
    EXPECT_TRUE(said.contains(GetParam().mail ? QString::fromLatin1(ruvo::config::contactMail) : readme))
        << qPrintable(said);
}

// The last argument names each case, as in Links/UnopenedLink.IsToldInABoxWithTheAddress/Mail.
// GoogleTest requires these names to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Links, UnopenedLink,
                         testing::Values(UnopenedCase{"HomePage", false, "No program for this file answered"},
                                         UnopenedCase{"Mail", true, "No mail program answered"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MailLink, EncodesTheSubjectSoThatItArrivesWhole)
{
    // Characters with a meaning in a URL must be escaped: a bare & would begin another field and a
    // bare # the fragment, cutting the subject short. A ? inside the query has no such effect and
    // stays.
    const struct {
        const char *subject;
        const char *link;
    } cases[] = {
        {"Ruvo 1.1", "mailto:ruvo@example.org?subject=Ruvo%201.1"},
        {"A&B=C", "mailto:ruvo@example.org?subject=A%26B%3DC"},
        {"#1?", "mailto:ruvo@example.org?subject=%231?"},
    };
    for (const auto &c : cases) {
        const QString link = ruvo::mailLink(QStringLiteral("ruvo@example.org"), QString::fromUtf8(c.subject));
        EXPECT_EQ(link, QString::fromLatin1(c.link));
        // Reads the link back as a mail program would, so the encoding is checked in both
        // directions.
        EXPECT_EQ(QUrlQuery(QUrl(link)).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                  QString::fromUtf8(c.subject));
    }
}

// The one version string, as --version gives it.
TEST_F(AboutBox, ShowsTheVersionOfTheBuild)
{
    EXPECT_EQ(form->Label3->text(), QStringLiteral("Version " RUVO_VERSION));
}

// What Ruvo does, with the length its window keeps, whatever that is.
TEST(AboutText, TellsTheLengthTheWindowKeeps)
{
    // The space closing each expected text makes the match exact: "the last second " is not found
    // in "the last seconds ", so a length of 1 must give the singular without a number.
    for (const auto &[length, said] : {std::pair{"", "the last 10 seconds "},
                                       std::pair{"Length=30\r\n", "the last 30 seconds "},
                                       std::pair{"Length=1\r\n", "the last second "}}) {
        SCOPED_TRACE(length);
        QTemporaryDir settings;
        ASSERT_TRUE(settings.isValid());
        QFile file(settings.filePath(QStringLiteral("Ruvo.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[Ruvo]\r\n") + length);
        // Closing flushes the text to disk before the window reads it.
        file.close();
        const std::unique_ptr<TMainForm> window(new TMainForm(file.fileName()));
        // The window is the box's parent: it supplies the length told and deletes the box.
        auto *about = new TAboutForm(window.get());
        about->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
        EXPECT_TRUE(about->Label4->text().contains(QLatin1String(said))) << qPrintable(about->Label4->text());
        EXPECT_GE(about->Label4->height(), about->Label4->heightForWidth(about->Label4->width()));
    }
}

TEST_F(AboutBox, OkIsTheDefaultButtonAndAccepts)
{
    // The key goes to the form and not to the button, so it is the default button that answers.
    QTest::keyClick(form.get(), Qt::Key_Return);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);

    // Clears the Accepted left by the key, so that the second check can only pass through the
    // click.
    form->setResult(QDialog::Rejected);
    form->show();
    QTest::mouseClick(form->OKButton, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(AboutBox, KeepsItsSize)
{
    form->resize(500, 400);
    // A larger size is asked for, and the box must stay at its fixed one.
    EXPECT_EQ(form->size(), QSize(377, 240));
}

// Over its window wherever that stands, each time it shows.
TEST(AboutPlace, StandsCentredOnItsWindow)
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        GTEST_SKIP() << "a Wayland compositor places the windows";
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    const std::unique_ptr<TMainForm> window(new TMainForm(settings.filePath(QStringLiteral("Ruvo.ini"))));
    auto *about = new TAboutForm(window.get());
    const QRect screen = window->screen()->availableGeometry();
    // Empty on the first pass, where value_or compares the offset with itself; the second pass,
    // 400 pixels right and 200 down, must then give the same offset as the first.
    std::optional<QPoint> firstOffset;
    for (const QPoint place : {screen.topLeft() + QPoint(300, 250), screen.topLeft() + QPoint(700, 450)}) {
        window->move(place);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // A window manager may move the window some time after the call, and the box must not be
        // placed against the old position.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->frameGeometry().topLeft() == place; }));
        about->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
        // Off by the frame the toolkit allows for (it assumes 10 by 40 pixels where no window
        // manager tells it), the same wherever the window stands.
        const QPoint offset = about->frameGeometry().center() - window->frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 50) << offset.x() << "," << offset.y();
        EXPECT_EQ(offset, firstOffset.value_or(offset));
        firstOffset = offset;
        // Hidden so that the next pass shows it anew, which is when it is placed.
        about->hide();
    }
}

TEST_F(AboutBox, TextsAreNotCutOff)
{
    for (QLabel *label : {form->Label1, form->Label2, form->Label3, form->Label6, form->Label7}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
        EXPECT_GE(label->height(), label->fontMetrics().height());
    }
    // This label wraps, so its width says nothing; its height must hold all the lines that the
    // text takes at that width.
    EXPECT_GE(form->Label4->height(), form->Label4->heightForWidth(form->Label4->width()));
}

TEST(AboutLinks, TakeTheLinkColourOfThePalette)
{
    // A dark style's light link colour: the design's pure blue would be hard to read on it.
    const QPalette previous = QApplication::palette();
    QPalette palette = previous;
    const QColor link(0x8a, 0xc8, 0xff);
    palette.setColor(QPalette::Link, link);
    // Set before the form is constructed, so that the labels take their colour from it.
    QApplication::setPalette(palette);
    TAboutForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (QLabel *label : {form.Label6, form.Label7}) {
        SCOPED_TRACE(label->objectName().toStdString());
        const QImage image = label->grab().toImage();
        int linkPixels = 0, bluePixels = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Only exact matches count. Smoothed edges blend with the background, so the test
                // needs at least one pixel fully in the link colour and none in pure blue.
                linkPixels += pixel == link;
                bluePixels += pixel == QColor(Qt::blue);
            }
        EXPECT_GT(linkPixels, 0);
        EXPECT_EQ(bluePixels, 0);
    }
    // The palette is shared by the whole application, so later tests get the earlier one back.
    QApplication::setPalette(previous);
}

TEST_F(AboutBox, ShowsTheBannerAndTheProgramIcon)
{
    EXPECT_EQ(form->Image1->pixmap().size(), QSize(57, 225));
    EXPECT_EQ(form->Image2->pixmap().size(), QSize(32, 32));
    // The window icon that the program sets for both windows.
    const QIcon icon(QStringLiteral(":/icons/ruvo.svg"));
    // An icon whose resource is missing gives a null pixmap of size 0 by 0, so the size also shows
    // that the picture was built in and could be drawn.
    EXPECT_EQ(icon.pixmap(QSize(48, 48)).size(), QSize(48, 48));
}

} // namespace

#include "AboutTest.moc"
