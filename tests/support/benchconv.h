// The application converters of the benchmark messages (tests/data/bench):
// the types of Personnel.asn and Traffic.asn as tuples (tuples.h), with the
// ready-made converters for the plain values. Component numbers follow the
// order of each type's components in its module. Header-only.
#pragma once

#include "public/plainconverters.h"
#include "tests/support/tuples.h"

namespace zarvo::testing::bench {

// ---- Personnel ----

// Name ::= SEQUENCE { givenName, initial, familyName VisibleString }
inline const tupleConv NameConv({&StringConv, &StringConv, &StringConv});
// ChildInformation ::= SET { name Name, dateOfBirth Date }
inline const tupleConv ChildConv({&NameConv, &StringConv});
inline const listConv ChildrenConv(&ChildConv);
// PersonnelRecord ::= SET { name, title, number, dateOfHire, nameOfSpouse, children }
inline const tupleConv PersonnelConv({&NameConv, &StringConv, &IntConv, &StringConv, &NameConv, &ChildrenConv});
// PersonnelRecordSeq ::= SEQUENCE { name, number, title, dateOfHire, nameOfSpouse, children }
inline const tupleConv PersonnelSeqConv({&NameConv, &IntConv, &StringConv, &StringConv, &NameConv, &ChildrenConv});

inline Value name(std::string given, std::string initial, std::string family) {
  return tuple({str(std::move(given)), str(std::move(initial)), str(std::move(family))});
}

// The value of personnel.asn1, as a PersonnelRecord (or, seq, its twin).
inline Value personnelValue(bool seq = false) {
  Value children = tuple({tuple({name("Ralph", "T", "Smith"), str("19571111")}),
                          tuple({name("Susan", "B", "Jones"), str("19590717")})});
  if (seq)
    return tuple({name("John", "P", "Smith"), num(51), str("Director"), str("19710917"), name("Mary", "T", "Smith"),
                  children});
  return tuple({name("John", "P", "Smith"), str("Director"), num(51), str("19710917"), name("Mary", "T", "Smith"),
                children});
}

// ---- Traffic ----

inline const enumConv EnumConv;
inline const tupleConv OriginConv({&StringConv, &BytesConv, &BitsConv});
inline const tupleConv CallSetupConv({&IntConv, &StringConv, &StringConv, &EnumConv, &BoolConv});
inline const tupleConv HandoverConv({&IntConv, &BitsConv, &BitsConv, &EnumConv});
inline const listConv NeighboursConv(&IntConv);
inline const tupleConv MeasurementConv({&IntConv, &IntConv, &IntConv, &IntConv, &NeighboursConv});
inline const tupleConv ReleaseConv({&IntConv, &IntConv, &IntConv, &BytesConv});
inline const choiceConv EventConv({&CallSetupConv, &HandoverConv, &MeasurementConv, &ReleaseConv});
inline const listConv EventsConv(&EventConv);
inline const tupleConv TrailerConv({&IntConv, &BytesConv});
// TrafficReport ::= SEQUENCE { version, reportId, origin, profile, status,
// compressed, signature, comment, events, ..., trailer }
inline const tupleConv TrafficConv({&IntConv, &IntConv, &OriginConv, &OidConv, &EnumConv, &BoolConv, &BytesConv,
                                    &StringConv, &EventsConv, &TrailerConv});

}  // namespace zarvo::testing::bench
