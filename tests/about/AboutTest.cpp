// The About box: link hover and clicks, OK, version text, pictures, placement.
#include "About.h"
#include "Config.h"
#include "Main.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One application for every test, gone before the toolkit's own globals are.
class Application : public ::testing::Environment {
public:
    // googletest runs this before the first test of the program, so the fixtures below can make
    // widgets straight away.
    void SetUp() override
    {
        // A platform named by the caller wins, and so does a real display. The variable has to be
        // set before the application is made, because Qt picks its platform plugin in that
        // constructor.
        if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }

private:
    // QApplication keeps references to the argument count and vector, so both are members and,
    // declared before `app`, outlive it. The array holds ten characters and the terminating null.
    int argc = 1;
    char name[11] = "about_test";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
};
// Runs while globals are initialised, before main starts the tests. googletest takes ownership of
// the environment, so nothing here deletes it; the variable exists just to make the call happen.
[[maybe_unused]] const auto *const application = ::testing::AddGlobalTestEnvironment(new Application);

// Stands in for the desktop's browser and mail program: keeps what it was asked to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls()
    {
        // Qt calls the handler by its method name through the meta-object, which is why `open` has
        // to be invokable.
        for (const char *scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~OpenedUrls() override
    {
        // Handlers are registered for the whole process, so one left behind would point at an
        // object that is gone.
        for (const char *scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // Fully encoded text keeps escapes such as %20 visible, so a test can compare exactly what was
    // handed over.
    Q_INVOKABLE void open(const QUrl &url) { urls.append(url.toString(QUrl::FullyEncoded)); }
    QStringList urls;
};

class AboutBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TAboutForm>();
        form->show();
        // A fatal failure here keeps the test body from running on a window that is not there.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    std::unique_ptr<TAboutForm> form;
};

TEST_F(AboutBox, LinkLabelsAreUnderlinedOnlyWhileTheMouseIsOverThem)
{
    for (QLabel *label : {form->Label6, form->Label7}) {
        SCOPED_TRACE(label->objectName().toStdString());
        QLabel *other = label == form->Label6 ? form->Label7 : form->Label6;
        // In the second round this also shows that the first round left no underline behind.
        EXPECT_FALSE(label->font().underline());

        // On a real display the pointer moves asynchronously: wait for it to arrive.
        QTest::mouseMove(label, label->rect().center());
        EXPECT_TRUE(QTest::qWaitFor([label] { return label->font().underline(); }));
        EXPECT_FALSE(other->font().underline());

        // Label4 serves as neutral ground: the pointer moving onto it is what makes it leave the
        // link.
        QTest::mouseMove(form->Label4, form->Label4->rect().center());
        EXPECT_TRUE(QTest::qWaitFor([label] { return !label->font().underline(); }));
    }
}

TEST_F(AboutBox, LinksOpenTheHomePageAndAMailWithTheVersionAsSubject)
{
    // Declared before the main form, so the directory that holds its settings file is removed
    // after the form is gone.
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    const std::unique_ptr<TMainForm> mainForm(new TMainForm(settings.filePath(QStringLiteral("Ruvo.ini"))));
    OpenedUrls opened;

    QTest::mouseClick(form->Label6, Qt::LeftButton);
    QTest::mouseClick(form->Label7, Qt::LeftButton);

    const QString mail = QString::fromLatin1(ruvo::config::contactMail);
    // Comparing the whole list checks the order of the two clicks and that each opened exactly one
    // address. The space before the version arrives as %20.
    EXPECT_EQ(opened.urls, QStringList({QString::fromLatin1(ruvo::config::homePage),
                                        "mailto:" + mail + "?subject=Ruvo%20" RUVO_SHORT_VERSION}));
    EXPECT_EQ(form->Label7->text(), mail);
    EXPECT_EQ(QStringLiteral("http://") + form->Label6->text(), QString::fromLatin1(ruvo::config::homePage));
}

TEST(MailLink, EncodesTheSubjectSoThatItArrivesWhole)
{
    // Left unescaped, & would begin another query item and # would cut off the rest as a fragment.
    // A question mark may stand as it is inside a query, so it stays.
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
        // Reads the link back as a mail program would: the decoded item has to equal the subject
        // that went in.
        EXPECT_EQ(QUrlQuery(QUrl(link)).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                  QString::fromUtf8(c.subject));
    }
}

TEST_F(AboutBox, ShowsTheVersionOfTheBuild)
{
    EXPECT_EQ(form->Label3->text(), QStringLiteral("Version " RUVO_SHORT_VERSION));
}

TEST_F(AboutBox, OkIsTheDefaultButtonAndAccepts)
{
    // The key goes to the dialog and not to the button, so it is accepted through the dialog's
    // handling of its default button.
    QTest::keyClick(form.get(), Qt::Key_Return);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);

    // Puts the result back, so that the second check cannot pass on what the first left behind.
    form->setResult(QDialog::Rejected);
    form->show();
    QTest::mouseClick(form->OKButton, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(AboutBox, StandsCentredOnTheScreenAndKeepsItsSize)
{
    // A few pixels either way for the window frame, which differs between platforms.
    const QPoint offset = form->frameGeometry().center() - form->screen()->availableGeometry().center();
    // The Manhattan length adds both distances: 6 across and 4 down still pass, 6 and 5 do not.
    EXPECT_LE(offset.manhattanLength(), 10) << offset.x() << "," << offset.y();

    form->resize(500, 400);
    // Qt holds a resize within the widget's minimum and maximum size, so asking for more has to
    // leave the size as it was.
    EXPECT_EQ(form->size(), QSize(377, 240));
}

TEST_F(AboutBox, TextsAreNotCutOff)
{
    for (QLabel *label : {form->Label1, form->Label2, form->Label3, form->Label6, form->Label7}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
        EXPECT_GE(label->height(), label->fontMetrics().height());
    }
    // This text may run over several lines, so its needed height is worked out from the width it
    // has been given.
    EXPECT_GE(form->Label4->height(), form->Label4->heightForWidth(form->Label4->width()));
}

TEST(AboutLinks, TakeTheLinkColourOfThePalette)
{
    // A dark style's light link colour: the design's pure blue would be hard to read on it.
    const QPalette previous = QApplication::palette();
    QPalette palette = previous;
    const QColor link(0x8a, 0xc8, 0xff);
    palette.setColor(QPalette::Link, link);
    QApplication::setPalette(palette);
    // Made after the palette is set, so colours taken while the form is built are covered too.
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
                // Smoothed glyph edges blend with the background and match neither colour, so one
                // exact pixel is enough to prove the link colour. Each comparison adds 0 or 1.
                linkPixels += pixel == link;
                bluePixels += pixel == QColor(Qt::blue);
            }
        EXPECT_GT(linkPixels, 0);
        EXPECT_EQ(bluePixels, 0);
    }
    // The palette belongs to the whole application and would otherwise colour the forms of later
    // tests.
    QApplication::setPalette(previous);
}

TEST_F(AboutBox, ShowsTheBannerAndTheProgramIcon)
{
    EXPECT_EQ(form->Image1->pixmap().size(), QSize(57, 225));
    EXPECT_EQ(form->Image2->pixmap().size(), QSize(32, 32));
    // The window icon that the program sets for both windows.
    const QIcon icon(QStringLiteral(":/icons/ruvo.svg"));
    EXPECT_EQ(icon.pixmap(QSize(48, 48)).size(), QSize(48, 48));
}

} // namespace

#include "AboutTest.moc"
