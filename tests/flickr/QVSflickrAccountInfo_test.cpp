// A user's profile through people.getInfo: cached for three days, written
// into the record, refused without an ID.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrRecords.h"
#include "platform/secrets/secret_store.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/fake_flickr_service.h"

namespace {

using testenv::FakeFlickrService;

// Each test gets its own fake service, its own empty temporary cache root and a client backed by
// an in-memory secret store, so nothing carries over from one test to the next.
class AccountInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    flickr_ = std::make_unique<QVSflickr>(fake_.settings(), std::make_shared<platform::secrets::MemorySecretStore>(),
                                          root_.path());
  }
  FakeFlickrService fake_;
  QTemporaryDir root_;
  std::unique_ptr<QVSflickr> flickr_;
};

TEST_F(AccountInfo, FillsTheSignedInAccountAndReadsTheCacheForThreeDays) {
  // The fake's account gives the ID, username, full name, location and item count that the profile
  // read must write back into the record.
  fake_.setAccount({"12345678@N00", "jane doe", "Jane Doe", "Lisbon", 321});
  ASSERT_TRUE(fake_.signIn(*flickr_));
  const auto user = flickr_->authorizedUser();
  // The location is overwritten locally so that the later check on "Lisbon" proves a real profile
  // read rather than what the sign-in left behind.
  user->setLocation("somewhere else");
  // Clearing the call log makes the people.getInfo count start at zero after the sign-in.
  fake_.clearCalls();
  QVSflickrError error;
  // A null user reads the signed-in account's profile; the assertions that follow check the record
  // that authorizedUser returned.
  ASSERT_TRUE(flickr_->retrieveAndSetInfoForUser(nullptr, &error)) << error.description().toStdString();
  EXPECT_EQ(user->location(), "Lisbon");
  EXPECT_EQ(user->amountOfItems(), 321u);
  EXPECT_EQ(user->profileURL().toString(), fake_.baseUrl() + "/people/12345678@N00/");
  EXPECT_EQ(fake_.callsOf("flickr.people.getInfo").size(), 1);

  // The "@" of the ID is percent-encoded as %40 in both the folder name and the file name.
  const QString file = root_.path() + "/12345678%40N00/userInfo12345678%40N00.xml";
  ASSERT_TRUE(QFile::exists(file));
  QFile aged(file);
  ASSERT_TRUE(aged.open(QIODevice::ReadWrite));
  // 259200 seconds is 3 × 24 × 3600, exactly three days. A file that old still counts as fresh, so
  // the call count stays at 1. At 259201 seconds it is one second past the limit, and the next
  // read goes back to the service.
  ASSERT_TRUE(aged.setFileTime(QDateTime::currentDateTime().addSecs(-259200), QFileDevice::FileModificationTime));
  ASSERT_TRUE(flickr_->retrieveAndSetInfoForUser(user, nullptr));
  EXPECT_EQ(fake_.callsOf("flickr.people.getInfo").size(), 1);
  ASSERT_TRUE(aged.setFileTime(QDateTime::currentDateTime().addSecs(-259201), QFileDevice::FileModificationTime));
  ASSERT_TRUE(flickr_->retrieveAndSetInfoForUser(user, nullptr));
  EXPECT_EQ(fake_.callsOf("flickr.people.getInfo").size(), 2);
}

TEST_F(AccountInfo, ARecordWithoutIDIsRefusedEvenWhenSignedIn) {
  ASSERT_TRUE(fake_.signIn(*flickr_));
  fake_.clearCalls();
  QVSflickrError error;
  // A default-constructed record has no user ID. It is refused with the missing-info title, and
  // the empty call log shows that the refusal comes before any request.
  EXPECT_FALSE(flickr_->retrieveAndSetInfoForUser(std::make_shared<QVSflickrUser>(), &error));
  EXPECT_EQ(error.errorTitle(), platform::localizedString("qvsflickrRetrieveAndSetInfoForUserMissingInfoText"));
  EXPECT_TRUE(flickr_->_infoForUser(flickr_->snapshot(), std::make_shared<QVSflickrUser>()).isNil());
  EXPECT_TRUE(fake_.calls().isEmpty());
}

TEST_F(AccountInfo, AFailedReadLeavesTheRecordAsItWas) {
  auto user = std::make_shared<QVSflickrUser>();
  user->setUserID("12345678@N00");
  user->setLocation("kept");
  // The Reset fault makes the transport fail. The record must keep its "kept" location, and no
  // cache file may appear under the signed-out "notAuth" folder.
  fake_.setFault(FakeFlickrService::Fault::Reset);
  QVSflickrError error;
  EXPECT_FALSE(flickr_->retrieveAndSetInfoForUser(user, &error));
  EXPECT_TRUE(error.isTransportError());
  EXPECT_EQ(user->location(), "kept");
  EXPECT_FALSE(QFile::exists(root_.path() + "/notAuth/userInfo12345678%40N00.xml"));
}

}  // namespace
