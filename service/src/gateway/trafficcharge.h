#pragma once

#include "accountstore.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The account's side of one connection's traffic: nothing is read that the balance has not reserved, and every
// byte that reaches the other side is charged. Charges are gathered so that the accounts' lock is not taken for
// every chunk; what is owed is charged, and what was reserved and not used is given back, when the charge ends.
class TrafficCharge
{
public:
    TrafficCharge(AccountStore &accounts, std::string account);
    ~TrafficCharge();
    TrafficCharge(const TrafficCharge &) = delete;
    TrafficCharge &operator=(const TrafficCharge &) = delete;

    // Bytes that may still be read, taking more of the balance when none is reserved; 0 when it is used up.
    std::size_t allowance();
    // Bytes read out of the allowance.
    void read(std::size_t bytes);
    // Reserves bytes that were read before the charge began (a request head); false when the balance cannot
    // cover them.
    bool cover(std::size_t bytes);
    // Bytes that reached the other side.
    void delivered(std::size_t bytes);

private:
    // Reserves another share of the balance; returns how much was granted.
    std::int64_t reserveMore();

    AccountStore &accounts;
    const std::string account;
    std::int64_t uncharged = 0;
    std::int64_t mayRead = 0; // reserved and not yet read
    std::int64_t held = 0; // reserved in the account and not yet charged
};
