// dremin_asset_bundler <dist-dir> <output.cpp> <namespace> [<depfile>]
//
// Makes a front-end folder part of the executable: every file below <dist-dir> becomes one
// AssetEntry keyed "/" + its relative path and stored as a Brotli stream; a perfect-hash index
// gives every path a cell of its own; each script gets a SHA-256 hash source. The result is a
// C++ file of constants defining
//   std::unique_ptr<dremin::AssetProvider> <namespace>::make_asset_bundle();
// The output depends only on the files' names and bytes, so a rebuild gives the same file.
// With <depfile>, the folders and files read are listed there for the build system.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/perfect_hash_builder.hpp"
#include "core/text.hpp"
#include "dremin/assets.hpp"
#include "dremin/result.hpp"

namespace fs = std::filesystem;

namespace {

using dremin::Done;
using dremin::Error;
using dremin::Result;
using dremin::Status;

constexpr std::string_view kTool = "dremin_asset_bundler";

struct BundledFile {
  std::string key;
  fs::path source;
  // Initialised, so that GCC's -Wmissing-field-initializers passes over the listing, which
  // names only the key and the source of each file.
  std::vector<std::uint8_t> content = {};  // NOLINT(readability-redundant-member-init)
  std::vector<std::uint8_t> stored = {};   // NOLINT(readability-redundant-member-init)
  std::optional<std::string> script_hash = std::nullopt;
};

std::string describe(const fs::path& path) {
  return "'" + path.string() + "'";
}

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot open " + describe(path) + ": " + std::strerror(errno)};
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  if (in.bad()) return Error{"cannot read " + describe(path) + ": " + std::strerror(errno)};
  return bytes;
}

// Quality 11 with a 22-bit window: the smallest streams the encoder makes, decoded by any
// conforming decoder.
Result<std::vector<std::uint8_t>> compress(const BundledFile& file) {
  std::size_t size = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(file.content.size()), 64);
  std::vector<std::uint8_t> stored(size);
  if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, file.content.size(),
                            file.content.data(), &size, stored.data()) == BROTLI_FALSE) {
    return Error{"cannot compress " + describe(file.source)};
  }
  stored.resize(size);
  if (dremin::brotli_decode(stored) != file.content) {
    return Error{"the compressed form of " + describe(file.source) + " does not decode back"};
  }
  return stored;
}

// A hash source for a content-security policy: 'sha256-' + standard Base64 of the digest.
Result<std::string> sha256_source(const std::vector<std::uint8_t>& content) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_size = 0;
  if (EVP_Digest(content.data(), content.size(), digest.data(), &digest_size, EVP_sha256(),
                 nullptr) != 1) {
    return Error{"cannot compute a SHA-256 digest"};
  }
  std::array<unsigned char, (4 * ((EVP_MAX_MD_SIZE + 2) / 3)) + 1> base64{};
  const int length = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest_size));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), length) + "'";
}

bool is_script(std::string_view key) {
  const std::string lower = dremin::text::ascii_lower(key);
  return lower.ends_with(".js") || lower.ends_with(".mjs");
}

// Reads, compresses and, for a script, hashes one file.
Status prepare(BundledFile& file) {
  return read_file(file.source)
      .and_then([&](std::vector<std::uint8_t> content) {
        file.content = std::move(content);
        return compress(file);
      })
      .and_then([&](std::vector<std::uint8_t> stored) -> Status {
        file.stored = std::move(stored);
        if (!is_script(file.key)) return Done{};
        return sha256_source(file.content).transform([&](std::string hash) {
          file.script_hash = std::move(hash);
        });
      });
}

struct Listing {
  std::vector<fs::path> folders;
  std::vector<BundledFile> files;
};

Result<Listing> list_folder(const fs::path& root) {
  std::error_code error;
  if (!fs::is_directory(root, error)) {
    return Error{describe(root) + " is not a folder" +
                 (error ? ": " + error.message() : std::string{})};
  }
  Listing listing;
  listing.folders.push_back(root);
  fs::recursive_directory_iterator it(root, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    if (it->is_directory(error)) {
      listing.folders.push_back(path);
      continue;
    }
    if (!it->is_regular_file(error)) continue;  // sockets, broken links and the like
    std::string key = path.lexically_relative(root).generic_string();
    key.insert(0, 1, '/');  // (not "/" + ...: GCC 12 warns falsely about that at -O3)
    if (!dremin::text::is_valid_utf8(key)) {
      return Error{"the name of " + describe(path) + " is not UTF-8, so no request can reach it"};
    }
    if (key.find('\\') != std::string::npos) {
      return Error{"the name of " + describe(path) +
                   " holds a '\\', which requests read as a separator, so none can reach it"};
    }
    listing.files.push_back(BundledFile{.key = key, .source = path});
  }
  if (error) return Error{"cannot list " + describe(root) + ": " + error.message()};
  std::ranges::sort(listing.folders);
  std::ranges::sort(listing.files, {}, &BundledFile::key);
  return listing;
}

bool is_identifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::ranges::all_of(name, [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

bool is_namespace(std::string_view name) {
  for (;;) {
    const std::size_t separator = name.find("::");
    if (!is_identifier(name.substr(0, separator))) return false;
    if (separator == std::string_view::npos) return true;
    name.remove_prefix(separator + 2);
  }
}

constexpr std::string_view kHexDigits = "0123456789abcdef";

// A C++ string literal of `bytes`; octal escapes, since they end after three digits.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '?' || byte < 0x20 || byte >= 0x7F) {
      out += '\\';
      for (const unsigned int shift : {6U, 3U, 0U}) {
        out += static_cast<char>('0' + ((byte >> shift) & 7U));
      }
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string generate(const std::vector<BundledFile>& slots, const dremin::PerfectHashTables& index,
                     std::string_view name_space) {
  std::ostringstream out;
  out << "// Generated by " << kTool << "; do not edit.\n"
      << "#include <cstdint>\n#include <memory>\n#include <span>\n#include <string_view>\n\n"
      << "#include \"dremin/assets.hpp\"\n\n"
      << "namespace " << name_space << " {\nnamespace {\n\n";
  for (std::size_t slot = 0; slot < slots.size(); ++slot) {
    const BundledFile& file = slots[slot];
    out << "// " << file.key << ": " << file.stored.size() << " bytes stored, "
        << file.content.size() << " decoded\n"
        << "constexpr std::uint8_t kStored" << slot << "[] = {";
    for (std::size_t i = 0; i < file.stored.size(); ++i) {
      const std::uint8_t byte = file.stored[i];
      out << (i % 16 == 0 ? "\n    " : " ") << "0x" << kHexDigits[byte >> 4U]
          << kHexDigits[byte & 0xFU] << ',';
    }
    out << "\n};\n\n";
  }
  if (!slots.empty()) {
    out << "constexpr dremin::AssetEntry kEntries[] = {\n";
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
      out << "    {" << literal(slots[slot].key) << ", kStored" << slot << "},\n";
    }
    out << "};\n\nconstexpr std::int32_t kCells[] = {";
    for (const std::int32_t cell : index.cells) out << cell << ", ";
    out << "};\nconstexpr std::uint32_t kPilots[] = {";
    for (const std::uint32_t pilot : index.pilots) out << pilot << "u, ";
    out << "};\n\n";
  }
  const bool has_hashes =
      std::ranges::any_of(slots, [](const BundledFile& f) { return f.script_hash.has_value(); });
  if (has_hashes) {
    out << "constexpr dremin::PolicyHash kGlobalHashes[] = {\n";
    // In path order, which does not change when the index is rebuilt.
    std::vector<const BundledFile*> scripts;
    for (const BundledFile& file : slots) {
      if (file.script_hash) scripts.push_back(&file);
    }
    std::ranges::sort(scripts, {}, &BundledFile::key);
    for (const BundledFile* file : scripts) {
      out << "    {dremin::PolicyHash::Kind::Script, " << literal(*file->script_hash) << "},  // "
          << file->key << "\n";
    }
    out << "};\n\n";
  }
  out << "}  // namespace\n\n"
      << "std::unique_ptr<dremin::AssetProvider> make_asset_bundle() {\n"
      << "  return std::make_unique<dremin::AssetBundle>(\n";
  if (slots.empty()) {
    out << "      std::span<const dremin::AssetEntry>{}, dremin::PerfectHashIndex{},\n";
  } else {
    out << "      kEntries, dremin::PerfectHashIndex{" << index.seed << "u, kCells, kPilots},\n";
  }
  out << "      " << (has_hashes ? "kGlobalHashes" : "std::span<const dremin::PolicyHash>{}")
      << ", dremin::PerfectHashIndex{},\n"
      << "      std::span<const std::span<const dremin::PolicyHash>>{},\n"
      << "      std::span<const std::string_view>{});\n"
      << "}\n\n"
      << "}  // namespace " << name_space << "\n";
  return out.str();
}

// Make-style escaping of a path in a depfile.
std::string depfile_path(const fs::path& path) {
  std::string out;
  for (const char c : path.generic_string()) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

// Written beside the destination and renamed over it, so an interrupted run leaves no
// half-written file behind for the build to pick up. An unchanged file is left alone, so
// what compiles it does not run again.
Status write_file(const fs::path& path, const std::string& content) {
  std::error_code error;
  if (fs::is_regular_file(path, error)) {
    const auto existing = read_file(path);
    if (!existing) return existing.error();
    if (std::equal(existing->begin(), existing->end(), content.begin(), content.end())) {
      return Done{};
    }
  }
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), error);
  if (error) {
    return Error{"cannot create the folder of " + describe(path) + ": " + error.message()};
  }
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return Error{"cannot create " + describe(temporary) + ": " + std::strerror(errno)};
    out << content;
    out.close();
    if (!out) return Error{"cannot write " + describe(temporary) + ": " + std::strerror(errno)};
  }
  fs::rename(temporary, path, error);
  if (error) return Error{"cannot replace " + describe(path) + ": " + error.message()};
  return Done{};
}

Status run(const fs::path& root, const fs::path& output, std::string_view name_space,
           const std::optional<fs::path>& depfile) {
  if (!is_namespace(name_space)) {
    return Error{"'" + std::string(name_space) + "' is not a C++ namespace name"};
  }
  auto listed = list_folder(root);
  if (!listed) return std::move(listed).error();
  Listing& listing = *listed;
  std::vector<BundledFile>& files = listing.files;
  for (BundledFile& file : files) {
    if (auto prepared = prepare(file); !prepared) return prepared;
  }

  std::vector<std::string_view> keys;
  keys.reserve(files.size());
  for (const BundledFile& file : files) keys.push_back(file.key);
  const std::optional<dremin::PerfectHashTables> index = dremin::build_perfect_hash(keys);
  if (!index) return Error{"cannot build an index over the paths of " + describe(root)};
  std::vector<BundledFile> slots;
  for (const std::size_t key : index->slot_keys) slots.push_back(std::move(files[key]));
  for (std::size_t slot = 0; slot < slots.size(); ++slot) {
    if (index->view().slot_of(slots[slot].key) != slot) {
      return Error{"the index does not find " + slots[slot].key};
    }
  }

  if (auto written = write_file(output, generate(slots, *index, name_space)); !written) {
    return written;
  }
  if (!depfile) return Done{};
  std::string rule = depfile_path(output) + ":";
  for (const fs::path& folder : listing.folders) rule += " \\\n  " + depfile_path(folder);
  for (const BundledFile& file : slots) rule += " \\\n  " + depfile_path(file.source);
  return write_file(*depfile, rule + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: " << kTool << " <dist-dir> <output.cpp> <namespace> [<depfile>]\n";
    return 2;
  }
  try {
    const std::span<char*> args(argv, static_cast<std::size_t>(argc));
    const Status bundled =
        run(args[1], args[2], args[3], argc == 5 ? std::optional<fs::path>(args[4]) : std::nullopt);
    if (!bundled) {
      std::cerr << kTool << ": " << bundled.error().message << "\n";
      return 1;
    }
  } catch (const std::exception& exception) {
    std::cerr << kTool << ": " << exception.what() << "\n";
    return 1;
  }
  return 0;
}
