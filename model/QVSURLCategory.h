#pragma once
// The free file name: no output of this program overwrites an existing file.
#include <QString>

namespace QVSURLCategory {

// The path itself when nothing exists there; otherwise the first of
// "<base>-2.<ext>", "<base>-3.<ext>", ... in the same folder under which
// nothing exists ("Trip.mov" gives "Trip-2.mov", then "Trip-3.mov", never
// "Trip-2-3.mov"; "Trip" gives "Trip-2"). A symbolic link counts as taken
// even when it points nowhere, since writing there would follow it.
QString URLForNotOverridingURL(const QString& path);

}  // namespace QVSURLCategory
