#pragma once

// "info.json" of a firmware package, the members the reader needs (others are ignored):
//
//   key                  JSON type         meaning
//   version              integer           package format version; 2 and more join the hash text
//   rom                  object
//   rom/version          text              firmware version shown to the user
//   rom/model_ids        list of integers  models the firmware fits
//   rom/product_model    text              model name
//   rom/product_name     text              product name
//   rom/content          list of texts     content kinds, the decimal numbers of HidDeviceType
//
// Package hash text, which "sig.bin" signs (RSASSA-PKCS1-v1_5, SHA-256): the lower-case hex SHA-256 of
// the bytes of info.json, then that of each content file rom/<n>.hex in the order of "content" sorted as
// text, then, for a package version of 2 or more, that version in decimal. Nothing separates the parts.

#include "NvKit/Source/Model/Device/HidDeviceType.h"
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace NvKit {

struct PackageInfo {
    std::int64_t version = 0;
    QString romVersion;
    std::vector<int> modelIds;
    QString productModel;
    QString productName;
    // In the order of the "content" texts sorted ascending.
    std::vector<HidDeviceType> contents;

    // Throws NvError with VrlxFileReadError: readConfigFileError (not JSON, not an object, no "rom" object,
    // no integer "version"), readRomConfigError (a "rom" member missing or of another type),
    // romNotSupport (a "content" entry that is no content kind's number).
    static PackageInfo parse(Plinthkit::ByteView infoJson);

    // The version's part of the hash text: its decimal text from version 2 on, else nothing.
    std::string hashTextSuffix() const;
};

} // namespace NvKit
