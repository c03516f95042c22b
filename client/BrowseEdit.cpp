#include "client/BrowseEdit.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

#include "client/FolderChooser.h"
#include "client/Images.h"

namespace palvero {
namespace {

constexpr int kFolderButtonImage = kOpenFolderImage;
constexpr int kFileButtonImage = 6;

// The first word of a command line or a file name: what is inside a leading
// pair of quotes, else the whole text.
QString PathPart(const QString& text) {
  if (!text.startsWith('"')) return text;
  const qsizetype end = text.indexOf('"', 1);
  return end < 0 ? text.mid(1) : text.mid(1, end - 1);
}

// "*.*" matches every name on Windows; on Linux a name need not hold a dot.
QString LinuxPattern(const QString& pattern) {
  return pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern;
}

// "Log files (*.log)" without its "(*.log)": the patterns are put back after
// the Linux mapping.
QString Description(const QString& text) {
  QString description = text.trimmed();
  if (description.endsWith(')')) {
    const qsizetype open = description.lastIndexOf('(');
    if (open > 0) description = description.left(open).trimmed();
  }
  return description;
}

}  // namespace

QStringList DialogNameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(';', Qt::SkipEmptyParts))
      if (!pattern.trimmed().isEmpty()) patterns << LinuxPattern(pattern.trimmed());
    filters << QStringLiteral("%1 (%2)").arg(Description(parts[i]), patterns.join(' '));
  }
  return filters;
}

QString QuoteCommandPath(const QString& path) {
  if (!path.contains(' ') && !path.contains('\t') && !path.contains('"')) return path;
  QString quoted = QStringLiteral("\"");
  qsizetype backslashes = 0;
  for (const QChar c : path) {
    if (c == '\\') {
      ++backslashes;
      quoted += c;
      continue;
    }
    // Backslashes right before a quote escape it: doubled, they stay literal.
    if (c == '"')
      quoted += QString(backslashes, '\\') + QStringLiteral("\"\"");
    else
      quoted += c;
    backslashes = 0;
  }
  // Likewise before the closing quote.
  quoted += QString(backslashes, '\\') + '"';
  return quoted;
}

TBrowseEdit::TBrowseEdit(TMode mode, QWidget* parent)
    : QWidget(parent), mode_(mode), field_(new QLineEdit(this)), button_(new QToolButton(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(field_, 1);
  layout->addWidget(button_);
  button_->setIcon(ImageIcon(mode == TMode::Folder ? kFolderButtonImage : kFileButtonImage));
  button_->setToolTip(mode == TMode::Folder ? tr("Browse for Folder") : tr("Browse"));
  button_->setFocusPolicy(Qt::NoFocus);
  setFocusProxy(field_);
  connect(button_, &QToolButton::clicked, this, &TBrowseEdit::Browse);
}

QString TBrowseEdit::Text() const {
  return field_->text();
}

void TBrowseEdit::SetText(const QString& text) {
  field_->setText(text);
}

void TBrowseEdit::SetFileFilter(const std::string& filter, const std::string& defaultExtension,
                                bool preselectLast) {
  filter_ = filter;
  defaultExtension_ = QString::fromStdString(defaultExtension);
  preselectLast_ = preselectLast;
}

void TBrowseEdit::Browse() {
  // The dialog belongs to the window, not to this field: an editor closed
  // from outside while the dialog runs must not take the dialog with it.
  QPointer<TBrowseEdit> self(this);
  browsing_ = true;
  QString chosen;
  const QString start = field_->text().trimmed();
  const bool picked = mode_ == TMode::Folder ? ChooseFolder(window(), tr("Browse for Folder"), start, chosen)
                                             : ChooseFile(chosen);
  // The editor may have been closed from outside while the dialog ran.
  if (self.isNull()) return;
  browsing_ = false;
  field_->setFocus();
  if (!picked) return;
  field_->setText(quoteChoice_ ? QuoteCommandPath(chosen) : chosen);
  emit Browsed();
}

bool TBrowseEdit::ChooseFile(QString& chosen) {
  const QStringList filters = DialogNameFilters(filter_);
  const QString folder = QFileInfo(PathPart(field_->text().trimmed())).path();
  return ChooseOpenFile(window(), folder, filters, preselectLast_ ? static_cast<int>(filters.size()) - 1 : 0,
                        defaultExtension_, chosen);
}

}  // namespace palvero
