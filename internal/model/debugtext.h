// Debug text of the model records: the record's name, "[", its payload fields
// as name "=" value joined by ", ", and "]". Link records are never printed,
// so a recursive type prints finitely (a ReferencedType shows only its id and
// name). An absent reference or list prints "null", an empty list "[]", octets
// as upper-case hexadecimal. It is also the text of a public open value and of
// the relation key of a value of no simpler kind. Never raises.
#pragma once

#include <string>

#include "internal/model/node.h"

namespace zarvo::model {

std::string String(const Node& n);
// "null" for an absent record.
std::string String(const Node* n);
// Appends the debug text to out.
void appendString(std::string& out, const Node* n);

}  // namespace zarvo::model
