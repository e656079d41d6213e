// Builders of product files for test fixtures: products with chosen fields
// over recognisable filler bytes, and entry files from a list of values.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "files/product_files.h"

namespace fm::test {

struct ProductBuilder {
  std::string description = "DIPIRONA SODICA 500MG 10CP";
  double unitValue = 2.5;
  std::int16_t fraction = 1;
  std::int16_t previousMonthCount = 0, monthCount = 0;
  std::int16_t stock1 = 10, stock2 = 0;
  char factorCode = '0';
  char excludedFlag = 'N';
  char deletedMark = ' ';
  std::uint8_t filler = 0x5A;  // the other programs' bytes, to be kept

  ProductRecord Record() const;
};

// FMPROD.ARQ bytes holding these products as records 1, 2, ...
std::vector<std::uint8_t> ProductFile(const std::vector<ProductBuilder>& products);
// An entry file (FMPRODIX.ARQ and its kin) holding these values in order.
std::vector<std::uint8_t> EntryFile(std::initializer_list<std::int16_t> values);
std::vector<std::uint8_t> EntryFile(const std::vector<std::int16_t>& values);

}  // namespace fm::test
