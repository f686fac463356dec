// Opening a project from its metadata payload, and the opened project's
// lookups.
//
// A payload is "ASNM", a 4-octet big-endian schema version (1), and the PER
// UNALIGNED encoding of one value of the meta-model type Asn1Project. The road
// from the octets to a ProjectMetadata, in order: the fingerprint (the first 8
// octets of the payload's SHA-256 digest as 16 lower-case hexadecimal digits)
// must be the expected one, before anything of the payload is read; then the
// header, the body decoded into model records through ConvAsn1Project, the
// model's own schema version, the model check (below), linking, and the index
// by module and type name. Every failure is raised (rt::Error, or the LinkError
// of linking, or the finished exception of the PER decoding with its path in
// the meta-model value); nothing of a failed load is kept.
//
// The model check refuses what the decoder lets through because it does not
// enforce the schema's SIZE (1..MAX) lower bounds or the single values of a
// REAL base: a CHOICE or ENUMERATED with no root item, a value range or size
// constraint whose lower bound is above its upper one, a negative size bound,
// a character range whose first code point is above its last, a present but
// empty permitted alphabet, and a REAL model value whose base is neither 2
// nor 10. The codecs may so assume that every
// opened project is free of them.
//
// A ProjectMetadata is read-only once made: any number of threads may look
// types up in it at once. It owns the linked project; type handles keep it
// alive through aliasing shared pointers. Tests: tests/metadata_test.cpp;
// fuzzing: tests/fuzz/loadproject_fuzz.cpp; speed: bench/open_bench.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/model/model.h"

namespace zarvo::rt {

// The four letters that begin every payload.
inline constexpr std::string_view metaMagic = "ASNM";
// The schema version that this runtime reads, in the header and in the model.
inline constexpr std::uint32_t kMetaSchemaVersion = 1;

class ProjectMetadata {
 public:
  // project: decoded and linked (see newMetadata).
  explicit ProjectMetadata(std::shared_ptr<model::Asn1Project> project);

  const model::Asn1Project& Project() const noexcept { return *project_; }
  const std::string& Name() const noexcept { return project_->Name; }

  // The type of type assignment i, then the path; Error "project P has no
  // type i", or the " has no member " message of follow.
  const model::Asn1Type* Type(std::int64_t i, const std::vector<std::string>& path) const;
  // Value assignment i; Error "project P has no value i".
  const model::ValueAssignment& ValueAssignment(std::int64_t i) const;
  // The type of value assignment i, then the path.
  const model::Asn1Type* ValueType(std::int64_t i, const std::vector<std::string>& path) const;
  // The type assignment of that name in that module; Error "project P has
  // no type M.T".
  const model::TypeAssignment& TypeNamed(std::string_view module, std::string_view name) const;

  // The type at the end of path from t (t itself for an empty path); before
  // each step and at the end, tags, instructions and fixed class fields are
  // looked through, never a reference. Error "project P: <description> has
  // no member <steps joined with .>" when a step finds nothing.
  const model::Asn1Type* follow(const model::Asn1Type* t, const std::vector<std::string>& path,
                                std::string_view description) const;
  // The type that one step names from t, or null.
  const model::Asn1Type* member(const model::Asn1Type* t, std::string_view step) const;

 private:
  std::shared_ptr<model::Asn1Project> project_;
  // module name -> type name -> assignment; a later assignment of the same
  // names replaces an earlier one.
  std::map<std::string, std::map<std::string, const model::TypeAssignment*, std::less<>>, std::less<>> byName_;
};

// The fingerprint of a payload: 16 lower-case hexadecimal digits.
std::string Fingerprint(std::span<const std::uint8_t> payload);

// The body of a payload whose header says version; Error "not a meta file
// (no "ASNM" header)" or "meta file of schema version v, this runtime reads
// version <version>".
std::span<const std::uint8_t> checkSchemaVersion(std::span<const std::uint8_t> payload, std::uint32_t version);

// The Asn1Project record that a payload body holds (PER UNALIGNED through
// ConvAsn1Project); failures of the decoding come with their path.
std::shared_ptr<model::Asn1Project> decodeModelBody(std::span<const std::uint8_t> body);

// The decoded, unlinked project of a payload: header, body, then the model's
// schema version ("<metaName>: meta file header says schema version 1, its
// model says n").
std::shared_ptr<model::Asn1Project> DecodeModel(std::string_view metaName, std::span<const std::uint8_t> payload);

// Checks the model, links it (raising the LinkError of linking) and indexes it.
std::shared_ptr<const ProjectMetadata> newMetadata(std::shared_ptr<model::Asn1Project> project);

// The whole road: the fingerprint first, then DecodeModel and newMetadata.
std::shared_ptr<const ProjectMetadata> loadPayload(std::string_view metaName, std::string_view projectName,
                                                   std::span<const std::uint8_t> payload,
                                                   std::string_view fingerprint);

// The model check of newMetadata on its own: Error "project P: <where>:
// <fault>" for the first fault found, where names the type assignment, value
// assignment or relation table that holds it.
void checkModel(const model::Asn1Project& project);

}  // namespace zarvo::rt
