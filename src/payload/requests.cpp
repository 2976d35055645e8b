// SPDX-License-Identifier: Apache-2.0
#include "payload/requests.h"

#include <limits>
#include <optional>
#include <string_view>

namespace kestrium::payload {
namespace {

using nlohmann::json;

// Turns parsed JSON values into typed request records and reports a wrong type as an error text. A
// record decoder first lets checkObject refuse what is neither an object nor null, then has a
// RecordReader copy member after member into a default record. The reader carries its first error
// through the later calls, so the decoders call it without checks and learn the outcome from
// Finish. DecodeIPTypes repeats these steps for the items of an array.
common::Error typeError(const json& value, std::string_view record, std::string_view key,
                        std::string_view wanted) {
  // Only the name of the value's type goes into the text, not the value, so a password given as a
  // number is not repeated in the error.
  return common::MakeError("json: cannot unmarshal " + std::string(value.type_name()) + " into field " +
                           std::string(record) + "." + std::string(key) + " of type " + std::string(wanted));
}

// Reads the members of one record; the first mismatch is kept and the rest are skipped.
class RecordReader {
 public:
  // Keeps a reference and a view, so the JSON value and the name must outlive the reader.
  RecordReader(const json& object, std::string_view record) : object_(object), record_(record) {}

  void Text(std::string_view key, std::string& out) {
    if (const json* value = member(key)) {
      if (value->is_string()) {
        out = value->get<std::string>();
      } else {
        fail(*value, key, "string");
      }
    }
  }

  void Integer(std::string_view key, std::int64_t& out) {
    if (const json* value = member(key)) {
      // is_number_integer is true for unsigned numbers too, so those are sent to the range check
      // below. The parser stores -5 as signed and 5 as unsigned; 9223372036854775807 still fits,
      // 9223372036854775808 fails, and so does 1.5, which is a float.
      if (value->is_number_integer() && !value->is_number_unsigned()) {
        out = value->get<std::int64_t>();
      } else if (value->is_number_unsigned() &&
                 value->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        out = static_cast<std::int64_t>(value->get<std::uint64_t>());
      } else {
        fail(*value, key, "integer");
      }
    }
  }

  void Boolean(std::string_view key, bool& out) {
    if (const json* value = member(key)) {
      // No conversion is tried: 1 or "true" is an error, not true.
      if (value->is_boolean()) {
        out = value->get<bool>();
      } else {
        fail(*value, key, "bool");
      }
    }
  }

  void TextList(std::string_view key, std::vector<std::string>& out) {
    const json* value = member(key);
    if (value == nullptr) return;
    if (!value->is_array()) return fail(*value, key, "[]string");
    // Collected apart from `out`, so that a bad item leaves `out` as it was.
    std::vector<std::string> items;
    items.reserve(value->size());
    for (const json& item : *value) {
      // A null item becomes an empty string and is not dropped, so ["a", null] gives two items and
      // positions hold.
      if (item.is_null()) {
        items.emplace_back();
      } else if (item.is_string()) {
        items.push_back(item.get<std::string>());
      } else {
        // The text names the item's type, not the list's: {"ips": [1]} gives "json: cannot
        // unmarshal number into field IPsRequest.ips of type string".
        return fail(item, key, "string");
      }
    }
    out = std::move(items);
  }

  // The caller hands the record in, and on an error the partly filled record is dropped.
  template <class T>
  Result<T> Finish(T record) {
    if (error_) return *error_;
    return record;
  }

 private:
  const json* member(std::string_view key) {
    // After an error no member is found any more, which turns the remaining calls into no-ops and
    // keeps the first error. A null record, which checkObject lets through, ends here too and
    // keeps its defaults.
    if (error_ || !object_.is_object()) return nullptr;
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  void fail(const json& value, std::string_view key, std::string_view wanted) {
    error_ = typeError(value, record_, key, wanted);
  }

  const json& object_;
  std::string_view record_;
  std::optional<common::Error> error_;
};

// A record must be a JSON object; null decodes to the empty record.
std::optional<common::Error> checkObject(const json& value, std::string_view record) {
  if (value.is_object() || value.is_null()) return std::nullopt;
  return common::MakeError("json: cannot unmarshal " + std::string(value.type_name()) + " into a value of type " +
                           std::string(record));
}

}  // namespace

Result<IPsRequest> DecodeIPsRequest(const json& value) {
  if (auto error = checkObject(value, "IPsRequest")) return *error;
  IPsRequest request;
  RecordReader reader(value, "IPsRequest");
  reader.TextList("ips", request.Ips);
  return reader.Finish(std::move(request));
}

Result<std::vector<IPType>> DecodeIPTypes(const json& value) {
  // Null gives an empty list, the same as [].
  if (value.is_null()) return std::vector<IPType>{};
  if (!value.is_array()) {
    return common::MakeError("json: cannot unmarshal " + std::string(value.type_name()) +
                             " into a value of type []IPType");
  }
  std::vector<IPType> list;
  list.reserve(value.size());
  for (const json& item : value) {
    // A null item passes, so [null] gives one entry with empty texts; the first bad item fails the
    // whole list.
    if (auto error = checkObject(item, "IPType")) return *error;
    IPType entry;
    // A new reader for each item, since a reader is bound to one object.
    RecordReader reader(item, "IPType");
    reader.Text("ip", entry.Ip);
    reader.Text("type", entry.Type);
    auto decoded = reader.Finish(std::move(entry));
    if (!decoded) return decoded.error();
    list.push_back(std::move(*decoded));
  }
  return list;
}

Result<WSCIDRScanRequest> DecodeWSCIDRScanRequest(const json& value) {
  if (auto error = checkObject(value, "WSCIDRScanRequest")) return *error;
  WSCIDRScanRequest request;
  RecordReader reader(value, "WSCIDRScanRequest");
  reader.Text("host", request.Host);
  reader.TextList("ipFirst", request.IpFirst);
  reader.Boolean("fast", request.Fast);
  return reader.Finish(std::move(request));
}

Result<WSRangeScanRequest> DecodeWSRangeScanRequest(const json& value) {
  if (auto error = checkObject(value, "WSRangeScanRequest")) return *error;
  WSRangeScanRequest request;
  RecordReader reader(value, "WSRangeScanRequest");
  // Any signed 64-bit integer is taken: -1 and 300 both decode.
  reader.Integer("ip1", request.Ip1);
  reader.Integer("ip2", request.Ip2);
  reader.Integer("ip3", request.Ip3);
  reader.Integer("ip4", request.Ip4);
  reader.Integer("ip5", request.Ip5);
  reader.Integer("ip6", request.Ip6);
  reader.TextList("ipFirst", request.IpFirst);
  reader.Boolean("fast", request.Fast);
  return reader.Finish(std::move(request));
}

Result<ChangePoolsRequest> DecodeChangePoolsRequest(const json& value) {
  if (auto error = checkObject(value, "ChangePoolsRequest")) return *error;
  ChangePoolsRequest request;
  RecordReader reader(value, "ChangePoolsRequest");
  reader.Text("username", request.Username);
  reader.Text("password", request.Password);
  reader.Text("type", request.Type);
  reader.Text("ip", request.Ip);
  reader.Text("pool1user", request.Pool1user);
  reader.Text("pool2user", request.Pool2user);
  reader.Text("pool3user", request.Pool3user);
  reader.Text("pool1url", request.Pool1url);
  reader.Text("pool2url", request.Pool2url);
  reader.Text("pool3url", request.Pool3url);
  reader.Text("pool1pwd", request.Pool1pwd);
  reader.Text("pool2pwd", request.Pool2pwd);
  reader.Text("pool3pwd", request.Pool3pwd);
  reader.Boolean("ipSuffix", request.IpSuffix);
  return reader.Finish(std::move(request));
}

}  // namespace kestrium::payload
