#pragma once
// The common base of the Flickr client's records (photo, photo set, account,
// group, ...) and of its result page.
//
// Records have identity: a photo is the grid's item, the delegate target of
// its own loads and the entry of a result page all at once, so every record
// lives in a std::shared_ptr (make them with std::make_shared). A list holds
// QVSflickrObjectPtr; callers cast to the record they expect with
// std::dynamic_pointer_cast (or QVSflickrReturnObjectsContainer::objectAs).
//
// Thread rules: every field is guarded by the record's own mutex, so each
// single read or write is safe from any thread (parsers fill a record on the
// operation's thread, views read it on the main thread). A sequence of
// accesses is not atomic as a whole. Getters hand out copies.
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <memory>

class QVSflickrObject : public std::enable_shared_from_this<QVSflickrObject> {
 public:
  virtual ~QVSflickrObject() = default;
  QVSflickrObject(const QVSflickrObject&) = delete;
  QVSflickrObject& operator=(const QVSflickrObject&) = delete;

  // The record as one line of text, for logs.
  virtual QString description() const = 0;

 protected:
  QVSflickrObject() = default;
  mutable QMutex mutex_;
};

using QVSflickrObjectPtr = std::shared_ptr<QVSflickrObject>;

// A field with a getter name() and a setter, both under the record's mutex.
// The optional last arguments initialise the field (e.g. -200.0).
#define QVSFLICKR_FIELD(Type, name, setter, ...)  \
 public:                                          \
  Type name() const {                             \
    QMutexLocker lock(&mutex_);                   \
    return name##_;                               \
  }                                               \
  void setter(const Type& value) {                \
    QMutexLocker lock(&mutex_);                   \
    name##_ = value;                              \
  }                                               \
                                                  \
 private:                                         \
  Type name##_{__VA_ARGS__};
