#pragma once
// Numbers written into and read from data texts ("{%f, %f}", "%.1f", seconds)
// always use the C locale: a dot as decimal separator and no grouping,
// whatever the user's locale says. Safe from any thread.
#include <QString>
#include <QStringView>

namespace platform {

// Fixed notation with the given number of decimals, as printf's "%.Nf" in
// the C locale: rounded to the nearest, an exact half to the even neighbour
// (2.5 gives "2", 3.5 gives "4"). "%f" is decimals = 6. NaN gives "nan",
// infinities "inf" and "-inf".
[[nodiscard]] QString formatFixed(double value, int decimals = 6);

// The shortest text that reads back as exactly the same double ("0.1", "1e+300").
[[nodiscard]] QString formatShortest(double value);

[[nodiscard]] QString formatInteger(qint64 value);

// Strict parsing: the whole text, optional surrounding white space and an
// optional sign, must be one number. False, *value untouched, otherwise.
[[nodiscard]] bool parseDouble(QStringView text, double* value);
[[nodiscard]] bool parseInteger(QStringView text, qint64* value);

// Lenient parsing in the manner of a string's doubleValue: leading white
// space is skipped, the longest number at the start is read and the rest
// ignored; 0 when the text does not start with a number.
[[nodiscard]] double leadingDoubleValue(QStringView text);

}  // namespace platform
