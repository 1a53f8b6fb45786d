// Qt offers a short time style (no seconds) and a long one (with the zone). The medium style is
// the long one with its zone taken out, together with whatever only framed or separated the zone:
// "H:mm:ss (t)", "HH:mm:ss, t" and "t HH:mm:ss" all become "H:mm:ss"-like formats.
#include "dashboard/model/medium_time_format.h"

#include <QRegularExpression>
#include <vector>

namespace tarnwell {
namespace {

// One piece of a QLocale format: a field ("HH", "mm", "AP", "t") or literal text.
struct Piece {
  bool field = false;
  QString text;
};

void appendLiteral(std::vector<Piece>& pieces, const QString& text) {
  if (!pieces.empty() && !pieces.back().field) {
    pieces.back().text += text;
  } else {
    pieces.push_back({false, text});
  }
}

// Returns the end of the quoted text that starts at `quote`, appending the text to `out`.
qsizetype readQuoted(const QString& format, qsizetype quote, QString& out) {
  qsizetype i = quote + 1;
  while (i < format.size()) {
    if (format[i] != u'\'') {
      out += format[i++];
    } else if (i + 1 < format.size() && format[i + 1] == u'\'') {
      out += u'\'';
      i += 2;
    } else {
      return i + 1;
    }
  }
  return i;
}

std::vector<Piece> split(const QString& format) {
  std::vector<Piece> pieces;
  qsizetype i = 0;
  while (i < format.size()) {
    const QChar c = format[i];
    if (c == u'\'') {
      QString text;
      // Two quotes in a row stand for one quote character.
      if (i + 1 < format.size() && format[i + 1] == u'\'') {
        text = QStringLiteral("'");
        i += 2;
      } else {
        i = readQuoted(format, i, text);
      }
      appendLiteral(pieces, text);
      continue;
    }
    qsizetype end = i + 1;
    if (QStringView(u"hHmszt").contains(c)) {
      while (end < format.size() && format[end] == c) ++end;
      pieces.push_back({true, format.mid(i, end - i)});
    } else if (c == u'a' || c == u'A') {
      if (end < format.size() && (format[end] == u'p' || format[end] == u'P')) ++end;
      pieces.push_back({true, format.mid(i, end - i)});
    } else if (c == u'B' || c == u'b') {
      // Day periods of the locale data that QLocale cannot format: its AM/PM marker stands in.
      while (end < format.size() && format[end] == c) ++end;
      pieces.push_back({true, QStringLiteral("AP")});
    } else {
      appendLiteral(pieces, QString(c));
    }
    i = end;
  }
  return pieces;
}

// Text that only framed or separated the zone.
QString tidy(QString text, bool first, bool last) {
  static const QRegularExpression emptyBrackets(
      QStringLiteral("[(\\[{\\x{FF08}\\x{3010}]\\s*[)\\]}\\x{FF09}\\x{3011}]"));
  static const QRegularExpression spaces(QStringLiteral("\\s{2,}"));
  static const QRegularExpression leading(QStringLiteral("^[\\s,\\x{FF0C}\\x{3001}\\x{060C}]+"));
  static const QRegularExpression trailing(QStringLiteral("[\\s,\\x{FF0C}\\x{3001}\\x{060C}]+$"));
  text.remove(emptyBrackets);
  text.replace(spaces, QStringLiteral(" "));
  if (first) text.remove(leading);
  if (last) text.remove(trailing);
  return text;
}

}  // namespace

QString mediumTimeFormat(const QLocale& locale) {
  std::vector<Piece> pieces;
  for (auto& piece : split(locale.timeFormat(QLocale::LongFormat))) {
    if (piece.field && piece.text.startsWith(u't')) continue;
    if (piece.field) {
      pieces.push_back(std::move(piece));
    } else {
      appendLiteral(pieces, piece.text);
    }
  }
  QString format;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].field) {
      format += pieces[i].text;
      continue;
    }
    QString text = tidy(pieces[i].text, i == 0, i + 1 == pieces.size());
    if (!text.isEmpty()) format += u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\'';
  }
  return format;
}

}  // namespace tarnwell
