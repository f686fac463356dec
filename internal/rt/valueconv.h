// The converters over model values, and the model type a model value
// describes. Each model-value converter reads and builds the model's value
// records (Asn1ValueInteger, Asn1ValueComposite, ...), held in Values as
// modelvalue.h says.
#pragma once

#include <memory>

#include "internal/model/model.h"
#include "public/converters.h"

namespace zarvo::rt {

// The converter over model values for the family of t's kind; it accepts
// types that belong to no project.
const Converter* valueConverterOf(const model::Asn1Type& t);

// The model type that a value of the meta-model's type description describes.
std::shared_ptr<const model::Asn1Type> modelType(const model::Asn1Value& v);

}  // namespace zarvo::rt
