#include "pages/account/random_password.h"

#include <QRandomGenerator>
#include <limits>

namespace vuvudovi {

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr quint32 kLetterCount = sizeof(kLetters) - 1;

// QRandomGenerator::bounded() scales by multiplication and leans slightly
// towards some values; rejecting the incomplete top range keeps every
// letter exactly equally likely.
quint32 uniform_index() {
    constexpr quint64 range = quint64(std::numeric_limits<quint32>::max()) + 1;
    constexpr quint64 limit = range - range % kLetterCount;
    for (;;) {
        const quint32 value = QRandomGenerator::system()->generate();
        if (value < limit) return value % kLetterCount;
    }
}

}  // namespace

QString random_password(int length) {
    QString password;
    password.reserve(length);
    for (int i = 0; i < length; ++i) password += QLatin1Char(kLetters[uniform_index()]);
    return password;
}

}  // namespace vuvudovi
