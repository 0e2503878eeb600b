/*
 * Settles a block by agreement between reads; without a third read neither comparison can hold, so
 * it ends unstable.
 */
#include "VerifyRule.h"

VerifiedValue SettleBlock(const QByteArray& first, const std::optional<QByteArray>& second,
                          const std::optional<QByteArray>& third) {
    if (third && *third == first)
        return {BlockState::ReadAgain, first};
    if (third && second && *third == *second)
        return {BlockState::ReadAgain, *second};
    return {BlockState::Unstable, first};
}
