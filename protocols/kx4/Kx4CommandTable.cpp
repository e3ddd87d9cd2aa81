// The kx4 command letters, their groups and their handlers.
#include "protocols/kx4/Kx4Command.h"

namespace zem::protocols {
namespace {

constexpr Kx4CommandRow kKx4Commands[] = {
    {'S', 1, &CKX4Command::TankStatus},
    {'H', 1, &CKX4Command::TankInventory},
    {'L', 1, &CKX4Command::TankInventory},
    {'h', 1, &CKX4Command::TankInventory},
    {'l', 1, &CKX4Command::TankInventory},
    {'W', 1, &CKX4Command::TankWeight},
    {'w', 1, &CKX4Command::TankWeight},
    {'G', 1, &CKX4Command::TankDensity},
    {'F', 1, &CKX4Command::TankGroups},
    {'A', 1, &CKX4Command::AccessChallenge},
    // Delivery reports.
    {'D', 1, nullptr},
    {'d', 1, nullptr},
    {'Q', 1, nullptr},
    {'q', 1, nullptr},
    // Leak test results, sensor status, identification, date and time, registers.
    {'K', 1, nullptr},
    {'O', 1, nullptr},
    {'I', 1, nullptr},
    {'t', 1, nullptr},
    {'s', 1, nullptr},
    {'v', 1, nullptr},
    // Period reports, chart points, pump status and sales, hose offsets, end of day, book
    // stock, test vend.
    {'R', 2, nullptr},
    {'r', 2, nullptr},
    {'N', 2, nullptr},
    {'P', 2, nullptr},
    {'V', 2, nullptr},
    {'o', 2, nullptr},
    {'E', 2, nullptr},
    {'B', 2, nullptr},
    {'T', 2, nullptr},
};

}  // namespace

const Kx4CommandRow* CKX4Command::FindCommand(char letter) {
  for (const Kx4CommandRow& row : kKx4Commands)
    if (row.letter == letter) return &row;
  return nullptr;
}

}  // namespace zem::protocols
