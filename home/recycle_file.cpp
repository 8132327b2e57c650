#include "home/recycle_file.h"

#include <QFile>
#include <QString>

int recycleFile(const std::filesystem::path& path) {
  const std::string& native = path.native();
  const QString name = QString::fromUtf8(native.data(), static_cast<qsizetype>(native.size()));
  if (name.isEmpty() || !QFile::exists(name)) return 2;
  return QFile::moveToTrash(name) ? 0 : 2;
}
