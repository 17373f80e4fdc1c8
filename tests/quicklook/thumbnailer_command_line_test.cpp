// vimmerly-thumbnailer's command line: help asked for is an answer (status
// 0, on stdout); a wrong command line is refused with status 2.
#include <gtest/gtest.h>

#include "tests/support/test_environment.h"

namespace {

struct Outcome {
  int status = -1;
  QByteArray out, err;
};

// Runs the built thumbnailer with the given arguments, capturing stdout and stderr into the
// Outcome, with a limit of 120000 passed to testenv::run.
Outcome thumbnailer(const QStringList& args) {
  Outcome run;
  run.status = testenv::run(testenv::binaryPath(QStringLiteral("quicklook/vimmerly-thumbnailer")), args, &run.out,
                            &run.err, 120000);
  return run;
}

TEST(ThumbnailerCommandLine, HelpIsAnAnswerAndAWrongCommandLineIsRefused) {
  struct Case {
    QStringList args;
    int status;
    bool usageOnStdout;
  };
  // Help wins wherever it appears, even beside a size and two paths; an unknown option, an empty
  // command line, or only one path after -s are each refused.
  for (const Case& c : {Case{{"--help"}, 0, true}, Case{{"-h"}, 0, true},
                        Case{{"-s", "128", "--help", "in", "out"}, 0, true}, Case{{"--bogus"}, 2, false},
                        Case{{}, 2, false}, Case{{"-s", "128", "only-one"}, 2, false}}) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const Outcome run = thumbnailer(c.args);
    EXPECT_EQ(run.status, c.status) << run.err.toStdString();
    // The usage text goes to exactly one stream: stdout when help was asked for, stderr when the
    // command line is refused.
    EXPECT_EQ(run.out.startsWith("usage: vimmerly-thumbnailer -s SIZE INPUT OUTPUT"), c.usageOnStdout);
    EXPECT_EQ(run.err.contains("usage:"), !c.usageOnStdout);
  }
}

}  // namespace
