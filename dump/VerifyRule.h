#pragma once

// How --verify settles a block whose second read differed from its first: by
// a third read, taking the value that two reads agree on. Where no two agree
// the block is unstable and its first read stays. A read that failed (the
// drive gave no valid listing) agrees with nothing.

#include "BlockState.h"

#include <QByteArray>
#include <optional>

struct VerifiedValue {
    BlockState state;
    QByteArray bytes;
};

VerifiedValue SettleBlock(const QByteArray& first, const std::optional<QByteArray>& second,
                          const std::optional<QByteArray>& third);
