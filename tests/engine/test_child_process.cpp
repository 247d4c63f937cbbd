// How every child is started: tied to our life from its first instruction, so none outlives us
// however we end (the window's test of a framing preview sees the whole road).
#include <gtest/gtest.h>

#include <QProcess>

#include "child_process.h"
#include "test_media.h"

using namespace steadix;

#ifdef Q_OS_WIN
// In the job before adopt_child has run: a program ending while another of its threads was still
// starting a child left that child running, outside the job.
TEST(ChildProcess, BornIntoTheJobThatEndsWithUs) {
    QProcess child;
    prepare_child(child);
    child.start(test::fake_ffmpeg(), {QStringLiteral("--hang"), QStringLiteral("-")});
    ASSERT_TRUE(child.waitForStarted());
    EXPECT_TRUE(in_kill_on_exit_job(child.processId()))
        << "the child joins the job only after it started";
    adopt_child(child);
    EXPECT_TRUE(in_kill_on_exit_job(child.processId()));
    child.kill();
    child.waitForFinished();
}

// The program waits at its end for a child being started, and no longer: once start() has
// returned, started or not, nothing holds it.
TEST(ChildProcess, AStartHoldsTheProgramsEndOnlyWhileItRuns) {
    QProcess started;
    prepare_child(started);
    started.start(test::fake_ffmpeg(),
                  {QStringLiteral("--exit"), QStringLiteral("0"), QStringLiteral("-")});
    EXPECT_TRUE(child_starts_settled()) << "a started child still holds the end";
    ASSERT_TRUE(started.waitForFinished());
    QProcess failed;
    prepare_child(failed);
    failed.start(test::fake_ffmpeg() + QStringLiteral(".missing"), {});
    EXPECT_FALSE(failed.waitForStarted());
    EXPECT_TRUE(child_starts_settled()) << "a start that failed still holds the end";
}
#endif
