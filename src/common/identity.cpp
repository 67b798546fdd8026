/*
 * Fixed texts naming the product, its version and its reverse-domain identifier.
 */
#include "common/identity.hpp"

namespace velk {

std::string_view product_name() { return "Velk-Converter-2026"; }
std::string_view product_version() { return "0.1.0"; }
std::string_view application_identifier() { return "org.velknetwork.converter"; }

}  // namespace velk
