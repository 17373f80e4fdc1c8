#include "platform/apps/applications.h"

// GLib's headers use "signals" as a name; Qt's keyword macro must not
// replace it. This file declares no signals.
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <QFile>
#include <QFileInfo>
#include <memory>

namespace platform {
namespace {

struct GObjectDeleter {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectDeleter>;

QString utf8(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

}  // namespace

QList<ApplicationEntry> applicationsForOpeningFile(const QString& path) {
  if (path.isEmpty()) return {};
  GPtr<GFile> file(g_file_new_for_path(QFile::encodeName(path).constData()));
  GPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                         G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  if (!info || !g_file_info_get_content_type(info.get())) return {};

  QList<ApplicationEntry> result;
  GList* apps = g_app_info_get_all_for_type(g_file_info_get_content_type(info.get()));
  for (GList* it = apps; it; it = it->next) {
    GAppInfo* app = G_APP_INFO(it->data);
    if (!G_IS_DESKTOP_APP_INFO(app)) continue;
    ApplicationEntry entry;
    entry.desktopFile = utf8(g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app)));
    entry.id = utf8(g_app_info_get_id(app));
    entry.name = utf8(g_app_info_get_name(app));
    entry.executable = utf8(g_app_info_get_executable(app));
    if (entry.desktopFile.isEmpty() || !QFileInfo(entry.desktopFile).isReadable()) continue;
    gchar* program = entry.executable.isEmpty()
                         ? nullptr
                         : g_find_program_in_path(QFile::encodeName(entry.executable).constData());
    const bool runnable = program != nullptr;
    g_free(program);
    if (!runnable) continue;
    bool seen = false;
    for (const ApplicationEntry& e : result) seen = seen || e.desktopFile == entry.desktopFile;
    if (!seen) result << entry;
  }
  g_list_free_full(apps, g_object_unref);
  return result;
}

}  // namespace platform
