// The status bar's notice on the real window: a long text is cut to the bar and read whole in its tooltip, and
// each notice has its own tooltip.
#include "StatusNotice.h"
#include "WindowTest.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include <chrono>

namespace {

using namespace std::chrono_literals;

const QString Missing = QStringLiteral("The chosen input is missing: recording from the default input");
const QString SavedTip = QStringLiteral("/home/user/Music/Ruvo/Ruvo 2024-05-01 12-00-00.flac\n"
                                        "Click to show it in the file manager");

// What `label` itself draws, without the background it stands on.
QImage drawn(QWidget *label)
{
    QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    label->render(&image, {}, {}, QWidget::RenderFlags());
    return image;
}

class StatusNoticeTest : public ruvo::test::WindowTest {
protected:
    // Shows `text` on the window's notice as a save (clickable, its tooltip set
    // first) or another part of Ruvo does, once the bar has laid it out.
    ruvo::StatusNotice *show(const QString &text, bool clickable)
    {
        ruvo::StatusNotice *notice = form_->SaveNotice;
        if (clickable)
            notice->setToolTip(SavedTip);
        notice->showMessage(text, 0ms, clickable ? std::function<void()>([] {}) : nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return notice->isVisible() && notice->width() > form_->StatusBar->contentsRect().width() / 2;
        })) << "the bar does not lay the notice out";
        return notice;
    }
};

TEST_F(StatusNoticeTest, ALongTextIsCutToTheBarWithAnEllipsisAndReadWholeInItsTooltip)
{
    open();
    ruvo::StatusNotice *notice = show(Missing, false);
    ASSERT_GT(notice->fontMetrics().horizontalAdvance(Missing), notice->contentsRect().width())
        << "the text fits: nothing to cut";
    EXPECT_LE(notice->geometry().right(), form_->StatusBar->contentsRect().right()) << "the notice runs off the bar";
    EXPECT_EQ(notice->text(), Missing);
    EXPECT_EQ(notice->toolTip(), Missing);

    // What shows is the text cut with "…", as a label of its size holding just that draws it.
    QLabel cut(notice->fontMetrics().elidedText(Missing, Qt::ElideRight, notice->contentsRect().width()),
               form_->StatusBar);
    ASSERT_TRUE(cut.text().endsWith(u'…'));
    cut.setGeometry(notice->geometry());
    cut.show();
    EXPECT_EQ(drawn(notice), drawn(&cut));
}

struct NoticeStep {
    const char *text; // empty: Missing, too long for the bar
    bool clickable;   // as a save's: its tooltip set before
    bool toolTipIsTheText; // else none, or the save's when clickable
};

// One notice after another, as they come: none keeps the tooltip of one before.
TEST_F(StatusNoticeTest, EachNoticeHasItsOwnTooltip)
{
    open();
    const std::vector<NoticeStep> steps{
        {"Saved to ~/Music/Ruvo", true, false}, {"Nothing recorded yet", false, false}, {"", true, false},
        {"", false, true},                      {"Saved to ~/Music/Ruvo", true, false}, {"", false, true},
        {"Saving… 50%", false, false},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const NoticeStep &step = steps[i];
        const QString text = *step.text ? QString::fromUtf8(step.text) : Missing;
        const ruvo::StatusNotice *notice = show(text, step.clickable);
        const QString wanted = step.toolTipIsTheText ? text : step.clickable ? SavedTip : QString();
        EXPECT_EQ(notice->toolTip(), wanted) << "step " << i << ": " << text.toStdString();
    }
    form_->SaveNotice->clearMessage();
    EXPECT_EQ(form_->SaveNotice->toolTip(), QString());
}

} // namespace
