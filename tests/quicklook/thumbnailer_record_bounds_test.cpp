// What a record from outside costs vimmerly-thumbnailer, which a file manager
// runs by itself when it shows a folder: a record whose photo list names one
// photo twenty million times (20 MB) is refused for what it lists, and the
// thumbnailer's real peak (its VmHWM, as the kernel reports it for the ended
// process) stays near what a thumbnail of a small project costs, not the
// gigabytes that parsing such a list takes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <cstdio>
#include <vector>

#include "model/QVSCurrentDocument.h"
#include "tests/model/project_fixtures.h"

namespace {

struct Peak {
  int status = -1;               // the exit status, -1 when it did not end normally
  qint64 bytes = -1;             // the peak resident set of the process
  double seconds = 0;            // wall time, for the record
};

// Runs the built thumbnailer as a process of its own, without a display, and
// answers its peak resident set from the kernel's account of it (wait4).
Peak runThumbnailer(const QStringList& args) {
  const QByteArray program =
      QFile::encodeName(testenv::binaryPath(QStringLiteral("quicklook/vimmerly-thumbnailer")));
  std::vector<QByteArray> argStore{program};
  for (const QString& a : args) argStore.push_back(QFile::encodeName(a));
  std::vector<char*> argv;
  for (QByteArray& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
    env.remove(QString::fromLatin1(name));
  std::vector<QByteArray> envStore;
  for (const QString& entry : env.toStringList()) envStore.push_back(entry.toLocal8Bit());
  std::vector<char*> envp;
  for (QByteArray& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  QElapsedTimer clock;
  clock.start();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A thumbnailer that never ends is ended by the kernel.
    const rlimit cpu{120, 120};
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  Peak peak;
  if (pid < 0) return peak;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return peak;
  peak.seconds = clock.elapsed() / 1000.0;
  peak.bytes = qint64(usage.ru_maxrss) * 1024;
  if (WIFEXITED(status)) peak.status = WEXITSTATUS(status);
  return peak;
}

// A record in the binary property-list form whose photo list names its one
// photo record `times` times: one byte per reference, as a file of fewer
// than 256 objects may have them.
void writeRepeatingRecord(const QString& package, qint64 times) {
  fixtures::rewriteRecordPhotos(package, times, R"(
import struct
photo = objects[photos['NS.objects'][0].data]

objs = []
def add(b=None):
    objs.append(b)
    return len(objs) - 1
def head(kind, n):
    return bytes([kind << 4 | n]) if n < 15 else bytes([kind << 4 | 15, 0x13]) + struct.pack('>Q', n)
def text(t):
    b = t.encode('ascii')
    return add(head(5, len(b)) + b)
def uid(n): return add(bytes([0x80]) + bytes([n]))
def container(kind, refs, n):
    return head(kind, n) + bytes(refs)
def array(items): return add(container(0xA, items, len(items)))
def dictionary(pairs):
    return add(container(0xD, [k for k, _ in pairs] + [v for _, v in pairs], len(pairs)))
def klass(name, chain):
    return dictionary([(text('$classname'), text(name)), (text('$classes'), array([text(c) for c in chain]))])

# The archive's objects, by their index in its object table.
null = text('$null')
photoData = add(head(4, len(photo)) + photo)
dictClass = klass('NSMutableDictionary', ['NSMutableDictionary', 'NSDictionary', 'NSObject'])
arrayClass = klass('NSMutableArray', ['NSMutableArray', 'NSArray', 'NSObject'])
photosKey = text('photos')
photoRef = uid(1)
photoList = add()
rootDict = add()
table = [null, photoData, dictClass, arrayClass, photosKey, photoList, rootDict]
objs[photoList] = head(0xD, 2) + bytes([text('NS.objects'), text('$class')])
listRefs = add(head(0xA, times) + bytes([photoRef]) * times)
objs[photoList] += bytes([listRefs, uid(3)])
objs[rootDict] = head(0xD, 3) + bytes([text('NS.keys'), text('NS.objects'), text('$class')])
objs[rootDict] += bytes([array([uid(4)]), array([uid(5)]), uid(2)])
top = add()
objs[top] = head(0xD, 4) + bytes([text('$archiver'), text('$version'), text('$top'), text('$objects')])
version = add(bytes([0x12]) + struct.pack('>I', 100000))
objs[top] += bytes([text('NSKeyedArchiver'), version, dictionary([(text('root'), uid(6))]), array(table)])
assert len(objs) < 256

out = bytearray(b'bplist00')
offsets = []
for b in objs:
    offsets.append(len(out))
    out += b
table_at = len(out)
for o in offsets: out += struct.pack('>Q', o)
out += bytes(6) + bytes([8, 1]) + struct.pack('>QQQ', len(objs), top, table_at)
with open(path, 'wb') as f: f.write(out)
)");
}

QString savedPackage(const QString& root) {
  QVSCurrentDocument document;
  const QString photo = root + "/Pictures/one.png";
  fixtures::writeSolidImage(photo, QSize(200, 150), Qt::darkGreen);
  document.photos().append(fixtures::makePhoto(photo, QSize(200, 150)));
  const QString package = root + "/Trip.vimmerly";
  platform::Error error;
  EXPECT_TRUE(document.saveAtURL(package, &error)) << error.text().toStdString();
  return package;
}

}  // namespace

TEST(ThumbnailerRecordBounds, ARecordNamingOnePhotoTwentyMillionTimesIsRefusedWithinASmallPeak) {
  const QString root = testenv::makeTempDir();
  const QString package = savedPackage(root);

  // What a thumbnail of the same project, whole, costs.
  const Peak whole = runThumbnailer({"-s", "256", package, root + "/whole.png"});
  ASSERT_EQ(whole.status, 0);
  ASSERT_GT(whole.bytes, 0);

  // Twice over: a record that names its photo a few times reads, so the
  // crafted form itself is one the reader takes.
  writeRepeatingRecord(package, 3);
  const Peak few = runThumbnailer({"-s", "256", package, root + "/few.png"});
  ASSERT_EQ(few.status, 0);

  writeRepeatingRecord(package, 20'000'000);
  ASSERT_GT(QFileInfo(package + "/Info.plist").size(), 20'000'000);
  const Peak repeated = runThumbnailer({"-s", "256", package, root + "/repeated.png"});
  RecordProperty("wholePeakBytes", QString::number(whole.bytes).toStdString());
  RecordProperty("repeatedPeakBytes", QString::number(repeated.bytes).toStdString());
  RecordProperty("repeatedSeconds", QString::number(repeated.seconds).toStdString());
  std::printf("thumbnail peak %lld bytes; 20 million references: peak %lld bytes in %.2f s\n",
              static_cast<long long>(whole.bytes), static_cast<long long>(repeated.bytes), repeated.seconds);
  EXPECT_NE(repeated.status, 0) << "the record was taken";
  EXPECT_FALSE(QFileInfo::exists(root + "/repeated.png"));
  // The record itself (20 MB) is read once; parsing its list would take some
  // 100 bytes a reference, two gigabytes.
  EXPECT_LT(repeated.bytes, whole.bytes + 64 * 1024 * 1024);
}
