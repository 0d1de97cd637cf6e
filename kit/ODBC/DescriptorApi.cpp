// Descriptor functions and explicit descriptor handles. An implicit descriptor's handle works on
// its statement's descriptor under the statement's lock; the IRD is the cursor's and read-only.
#include "ODBC/Api.h"
#include "ODBC/ApiSupport.h"
#include "ODBC/Dispatch.h"

#include <functional>
#include <optional>

namespace Simba {
namespace ODBC {

namespace {

// One bit per descriptor kind, so a FieldRule can name several kinds at once. APP covers both
// application descriptors, and ALL covers all four bits.
enum Applies : unsigned { ARD = 1, APD = 2, IRD = 4, IPD = 8, APP = ARD | APD, ALL = 15 };

// The C type of a field's value in the caller's buffer. Small is SQLSMALLINT and Integer is
// SQLINTEGER, Text goes through PutText, and WriteOut writes the rest as SQLLEN.
enum class Width { Small, Integer, Length, ULength, Pointer, Text };

/// Which descriptors have a field, which may set it, and the C type of its value.
struct FieldRule {
    SQLSMALLINT field;
    Width width;
    // Applies bits of the descriptors GetDescField may read this field from.
    unsigned readable;
    // Applies bits of the descriptors SetDescField may write it on; 0 means read-only everywhere.
    unsigned writable;
};

// RuleOf searches this table linearly, so a field identifier missing here is invalid on every
// descriptor. SQL_DESC_ALLOC_TYPE is readable everywhere but never writable, so SetDescField
// rejects it.
constexpr FieldRule kFieldRules[] = {
    // Header fields.
    {SQL_DESC_ALLOC_TYPE, Width::Small, ALL, 0},
    {SQL_DESC_ARRAY_SIZE, Width::ULength, APP, APP},
    {SQL_DESC_ARRAY_STATUS_PTR, Width::Pointer, ALL, ALL},
    {SQL_DESC_BIND_OFFSET_PTR, Width::Pointer, APP, APP},
    {SQL_DESC_BIND_TYPE, Width::Integer, APP, APP},
    {SQL_DESC_COUNT, Width::Small, ALL, APP | IPD},
    {SQL_DESC_ROWS_PROCESSED_PTR, Width::Pointer, IRD | IPD, IRD | IPD},
    // Record fields.
    {SQL_DESC_AUTO_UNIQUE_VALUE, Width::Integer, IRD, 0},
    {SQL_DESC_BASE_COLUMN_NAME, Width::Text, IRD, 0},
    {SQL_DESC_BASE_TABLE_NAME, Width::Text, IRD, 0},
    {SQL_DESC_CASE_SENSITIVE, Width::Integer, IRD | IPD, 0},
    {SQL_DESC_CATALOG_NAME, Width::Text, IRD, 0},
    {SQL_DESC_CONCISE_TYPE, Width::Small, ALL, APP | IPD},
    {SQL_DESC_DATA_PTR, Width::Pointer, APP | IPD, APP | IPD},
    {SQL_DESC_DATETIME_INTERVAL_CODE, Width::Small, ALL, APP | IPD},
    {SQL_DESC_DATETIME_INTERVAL_PRECISION, Width::Integer, ALL, APP | IPD},
    {SQL_DESC_DISPLAY_SIZE, Width::Length, IRD, 0},
    {SQL_DESC_FIXED_PREC_SCALE, Width::Small, IRD | IPD, 0},
    {SQL_DESC_INDICATOR_PTR, Width::Pointer, APP, APP},
    {SQL_DESC_LABEL, Width::Text, IRD, 0},
    {SQL_DESC_LENGTH, Width::ULength, ALL, APP | IPD},
    {SQL_DESC_LITERAL_PREFIX, Width::Text, IRD, 0},
    {SQL_DESC_LITERAL_SUFFIX, Width::Text, IRD, 0},
    {SQL_DESC_LOCAL_TYPE_NAME, Width::Text, IRD | IPD, 0},
    {SQL_DESC_NAME, Width::Text, IRD | IPD, IPD},
    {SQL_DESC_NULLABLE, Width::Small, IRD | IPD, 0},
    {SQL_DESC_NUM_PREC_RADIX, Width::Integer, ALL, APP | IPD},
    {SQL_DESC_OCTET_LENGTH, Width::Length, ALL, APP | IPD},
    {SQL_DESC_OCTET_LENGTH_PTR, Width::Pointer, APP, APP},
    {SQL_DESC_PARAMETER_TYPE, Width::Small, IPD, IPD},
    {SQL_DESC_PRECISION, Width::Small, ALL, APP | IPD},
    {SQL_DESC_ROWVER, Width::Small, IRD | IPD, 0},
    {SQL_DESC_SCALE, Width::Small, ALL, APP | IPD},
    {SQL_DESC_SCHEMA_NAME, Width::Text, IRD, 0},
    {SQL_DESC_SEARCHABLE, Width::Small, IRD, 0},
    {SQL_DESC_TABLE_NAME, Width::Text, IRD, 0},
    {SQL_DESC_TYPE, Width::Small, ALL, APP | IPD},
    {SQL_DESC_TYPE_NAME, Width::Text, IRD | IPD, 0},
    {SQL_DESC_UNNAMED, Width::Small, IRD | IPD, IPD},
    {SQL_DESC_UNSIGNED, Width::Small, IRD | IPD, 0},
    {SQL_DESC_UPDATABLE, Width::Small, IRD, 0},
};

// Gives the single Applies bit for the descriptor's kind. The trailing 0 grants no access to a
// value outside the enumeration.
unsigned MaskOf(const Descriptor& descriptor)
{
    switch (descriptor.Kind()) {
    case DescriptorKind::AppRow: return ARD;
    case DescriptorKind::AppParam: return APD;
    case DescriptorKind::ImpRow: return IRD;
    case DescriptorKind::ImpParam: return IPD;
    }
    return 0;
}

// Reports an invalid field identifier, passing the number as the message parameter.
[[noreturn]] void InvalidField(SQLSMALLINT field)
{
    throw LayerError(Support::DIAG_INVALID_DESC_FIELD_ID, u"InvalidDescFieldId", {simba_wstring(std::to_string(field))});
}

[[noreturn]] void InvalidRecord(SQLSMALLINT record)
{
    throw LayerError(Support::DIAG_INVALID_DESC_INDEX, u"InvalidDescIndex", {simba_wstring(std::to_string(record))});
}

// Takes the first entry for the field. When the descriptor's bit is missing from the read or write
// mask, the loop stops and raises the same error as an unknown field. Example: reading
// SQL_DESC_LABEL from an ARD fails, since its readable mask is IRD only.
const FieldRule& RuleOf(SQLSMALLINT field, const Descriptor& descriptor, bool forWriting)
{
    for (const auto& rule : kFieldRules)
        if (rule.field == field) {
            if ((forWriting ? rule.writable : rule.readable) & MaskOf(descriptor))
                return rule;
            break;
        }
    InvalidField(field);
}

/// A record field's value: a number (pointers as numbers) or a text.
struct FieldValue {
    // Holds a numeric field or a pointer value; unused when the field is text.
    SQLLEN number = 0;
    simba_wstring text;
};

// Handles record fields only; header identifiers reach the default and throw, so callers must send
// them to Descriptor::HeaderField first. Pointers are widened through intptr_t. Null strings
// become empty, so the text path always has a value.
FieldValue ReadField(const DescriptorRecord& r, SQLSMALLINT field)
{
    auto number = [](auto value) { return FieldValue{static_cast<SQLLEN>(value), {}}; };
    auto pointer = [](const void* value) { return FieldValue{static_cast<SQLLEN>(reinterpret_cast<intptr_t>(value)), {}}; };
    auto text = [](const simba_wstring& value) { return FieldValue{0, value.IsNull() ? simba_wstring(u"") : value}; };
    switch (field) {
    case SQL_DESC_AUTO_UNIQUE_VALUE: return number(r.autoUniqueValue);
    case SQL_DESC_BASE_COLUMN_NAME: return text(r.baseColumnName);
    case SQL_DESC_BASE_TABLE_NAME: return text(r.baseTableName);
    case SQL_DESC_CASE_SENSITIVE: return number(r.caseSensitive);
    case SQL_DESC_CATALOG_NAME: return text(r.catalogName);
    case SQL_DESC_CONCISE_TYPE: return number(r.conciseType);
    case SQL_DESC_DATA_PTR: return pointer(r.dataPtr);
    case SQL_DESC_DATETIME_INTERVAL_CODE: return number(r.datetimeIntervalCode);
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: return number(r.datetimeIntervalPrecision);
    case SQL_DESC_DISPLAY_SIZE: return number(r.displaySize);
    case SQL_DESC_FIXED_PREC_SCALE: return number(r.fixedPrecScale);
    case SQL_DESC_INDICATOR_PTR: return pointer(r.indicatorPtr);
    case SQL_DESC_LABEL: return text(r.label);
    case SQL_DESC_LENGTH: return number(r.length);
    case SQL_DESC_LITERAL_PREFIX: return text(r.literalPrefix);
    case SQL_DESC_LITERAL_SUFFIX: return text(r.literalSuffix);
    case SQL_DESC_LOCAL_TYPE_NAME: return text(r.localTypeName);
    case SQL_DESC_NAME: return text(r.name);
    case SQL_DESC_NULLABLE: return number(r.nullable);
    case SQL_DESC_NUM_PREC_RADIX: return number(r.numPrecRadix);
    case SQL_DESC_OCTET_LENGTH: return number(r.octetLength);
    case SQL_DESC_OCTET_LENGTH_PTR: return pointer(r.octetLengthPtr);
    case SQL_DESC_PARAMETER_TYPE: return number(r.parameterType);
    case SQL_DESC_PRECISION: return number(r.precision);
    case SQL_DESC_ROWVER: return number(r.rowVer);
    case SQL_DESC_SCALE: return number(r.scale);
    case SQL_DESC_SCHEMA_NAME: return text(r.schemaName);
    case SQL_DESC_SEARCHABLE: return number(r.searchable);
    case SQL_DESC_TABLE_NAME: return text(r.tableName);
    case SQL_DESC_TYPE: return number(r.type);
    case SQL_DESC_TYPE_NAME: return text(r.typeName);
    case SQL_DESC_UNNAMED: return number(r.unnamed);
    case SQL_DESC_UNSIGNED: return number(r.isUnsigned ? SQL_TRUE : SQL_FALSE);
    case SQL_DESC_UPDATABLE: return number(r.updatable);
    default: InvalidField(field);
    }
}

/// Writes a writable record field. Fields other than the deferred ones unbind the record.
void WriteField(DescriptorRecord& r, SQLSMALLINT field, SQLPOINTER value, const simba_wstring& text)
{
    // SQLSetDescField passes integer values in the pointer argument, so they are recovered by
    // converting the pointer back to an integer.
    const SQLLEN number = static_cast<SQLLEN>(reinterpret_cast<intptr_t>(value));
    // Setting any field except the three buffer pointers unbinds the record by clearing the data
    // pointer. An application therefore sets SQL_DESC_DATA_PTR last, and SetDescField checks the
    // record before keeping that binding.
    const bool deferred =
        field == SQL_DESC_DATA_PTR || field == SQL_DESC_INDICATOR_PTR || field == SQL_DESC_OCTET_LENGTH_PTR;
    if (!deferred)
        r.dataPtr = nullptr;
    switch (field) {
    case SQL_DESC_CONCISE_TYPE: SetConciseType(r, static_cast<SQLSMALLINT>(number)); return;
    case SQL_DESC_TYPE: SetVerboseType(r, static_cast<SQLSMALLINT>(number)); return;
    case SQL_DESC_DATETIME_INTERVAL_CODE: SetDatetimeIntervalCode(r, static_cast<SQLSMALLINT>(number)); return;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: r.datetimeIntervalPrecision = static_cast<SQLINTEGER>(number); return;
    case SQL_DESC_DATA_PTR: r.dataPtr = value; return;
    case SQL_DESC_INDICATOR_PTR: r.indicatorPtr = static_cast<SQLLEN*>(value); return;
    case SQL_DESC_OCTET_LENGTH_PTR: r.octetLengthPtr = static_cast<SQLLEN*>(value); return;
    case SQL_DESC_LENGTH: r.length = static_cast<SQLULEN>(number); return;
    case SQL_DESC_OCTET_LENGTH: r.octetLength = number; return;
    case SQL_DESC_NUM_PREC_RADIX: r.numPrecRadix = static_cast<SQLINTEGER>(number); return;
    case SQL_DESC_PRECISION: r.precision = static_cast<SQLSMALLINT>(number); return;
    case SQL_DESC_SCALE: r.scale = static_cast<SQLSMALLINT>(number); return;
    case SQL_DESC_PARAMETER_TYPE:
        // Only input parameters are accepted. Any other parameter type raises the optional-feature
        // diagnostic; the data pointer has already been cleared by then.
        if (number != SQL_PARAM_INPUT)
            throw LayerError(Support::DIAG_OPTIONAL_FEATURE_NOT_IMPLD, u"OutputParamsNotSupported");
        r.parameterType = static_cast<SQLSMALLINT>(number);
        return;
    case SQL_DESC_NAME:
        r.name = text;
        // An empty name marks the record unnamed; any other name marks it named.
        r.unnamed = text.Str().empty() ? SQL_UNNAMED : SQL_NAMED;
        return;
    case SQL_DESC_UNNAMED:
        // SQL_NAMED cannot be set directly. Writing SQL_UNNAMED also empties the name so the two
        // fields agree.
        if (number != SQL_UNNAMED)
            throw LayerError(Support::DIAG_INVALID_ATTR_VALUE, u"InvalidAttrValue");
        r.unnamed = SQL_UNNAMED;
        r.name = simba_wstring(u"");
        return;
    default: InvalidField(field);
    }
}

// Writes the number in the width the rule gives and reports that width in bytes through `length`,
// e.g. 2 for a Small field. A null `value` skips the write, but the size is still reported.
// Length, ULength and Pointer all take the SQLLEN path.
void WriteOut(SQLPOINTER value, SQLINTEGER* length, Width width, SQLLEN number)
{
    switch (width) {
    case Width::Small:
        if (value)
            *static_cast<SQLSMALLINT*>(value) = static_cast<SQLSMALLINT>(number);
        StoreLength(length, sizeof(SQLSMALLINT));
        return;
    case Width::Integer:
        if (value)
            *static_cast<SQLINTEGER*>(value) = static_cast<SQLINTEGER>(number);
        StoreLength(length, sizeof(SQLINTEGER));
        return;
    default:
        if (value)
            *static_cast<SQLLEN*>(value) = number;
        StoreLength(length, sizeof(SQLLEN));
        return;
    }
}

/// Runs `body` on the descriptor of a handle; an implicit descriptor is its statement's, so the
/// statement's lock is taken too.
SQLRETURN OnDescriptor(SQLHDESC handle, const std::function<SQLRETURN(DescriptorHandle&, Descriptor&)>& body,
                       Diag diag = Diag::Clear)
{
    // An explicit descriptor runs the body directly. An implicit one first finds its owning
    // statement and holds that statement's recursive lock while the body runs, so a thread that
    // already holds the lock can still enter.
    return Dispatch<DescriptorHandle>(
        handle, SQL_HANDLE_DESC,
        [&](DescriptorHandle& descriptor) -> SQLRETURN {
            if (descriptor.IsExplicit())
                return body(descriptor, descriptor.Desc());
            // The shared pointer keeps the statement alive for the whole call. If the statement is
            // already gone, the descriptor handle is reported as invalid.
            const std::shared_ptr<StatementHandle> statement = descriptor.OwnerStatement();
            if (!statement)
                return SQL_INVALID_HANDLE;
            std::lock_guard<std::recursive_mutex> guard(statement->Lock());
            return body(descriptor, descriptor.Desc());
        },
        diag);
}

/// SQLCopyDesc's source as it stood; no fields when its statement is gone.
struct SourceFields {
    // A snapshot copy of the source descriptor; empty when an implicit source's statement no
    // longer exists.
    std::optional<Descriptor> fields;
    bool unpreparedIrd = false;   // the IRD of a statement with nothing prepared (HY007)
};

/// Reads the source under the lock that guards it (its statement's for an implicit one) before
/// the target's locks are taken: SQLCopyDesc never holds two statements' locks at once, so two
/// copies in opposite directions cannot deadlock.
SourceFields ReadSource(DescriptorHandle& source)
{
    // The copy is taken under the lock and returned by value, so the lock is released before the
    // caller touches the target.
    SourceFields copy;
    if (source.IsExplicit()) {
        const std::lock_guard<std::recursive_mutex> guard(source.Lock());
        copy.fields.emplace(source.Desc());
        return copy;
    }
    const std::shared_ptr<StatementHandle> statement = source.OwnerStatement();
    if (!statement)
        return copy;
    const std::lock_guard<std::recursive_mutex> guard(statement->Lock());
    // Recorded while the statement's lock is held, because the state may change once the lock is
    // released.
    copy.unpreparedIrd =
        source.Desc().Kind() == DescriptorKind::ImpRow && statement->State() == StatementState::Allocated;
    copy.fields.emplace(source.Desc());
    return copy;
}

// The IRD accepts writes only to its two status pointers. This runs before RuleOf, so any other
// field on an IRD reports the cannot-modify error, even when the identifier is unknown.
void RequireWritable(const Descriptor& descriptor, SQLSMALLINT field)
{
    const bool statusFields = field == SQL_DESC_ARRAY_STATUS_PTR || field == SQL_DESC_ROWS_PROCESSED_PTR;
    if (descriptor.Kind() == DescriptorKind::ImpRow && !statusFields)
        throw LayerError(Support::DIAG_CANNOT_MODIFY_IRD, u"CannotModifyIrd");
}

/// Record 0 is the bookmark record, and bookmarks are not offered.
void RequireDataRecord(SQLSMALLINT record)
{
    // Zero and negative record numbers both raise the invalid-index diagnostic.
    if (record < 1)
        InvalidRecord(record);
}

} // namespace

// The output is nulled before any check, so a failed call leaves no stale handle. The connection
// must be open. The new handle is built from the registry's shared pointer to the connection, not
// from the reference passed to the lambda.
SQLRETURN AllocDescriptor(SQLHDBC input, SQLHANDLE* output)
{
    return Dispatch<ConnectionHandle>(input, SQL_HANDLE_DBC, [&](ConnectionHandle& connection) {
        RequirePointer(output);
        *output = SQL_NULL_HANDLE;
        if (!connection.connected)
            throw LayerError(Support::DIAG_CONN_NOT_OPEN, u"ConnectionNotOpen");
        const auto self = std::static_pointer_cast<ConnectionHandle>(HandleRegistry::Find(input, SQL_HANDLE_DBC));
        *output = HandleRegistry::Add(std::make_shared<DescriptorHandle>(self));
        return SQL_SUCCESS;
    });
}

// Implicit descriptors cannot be freed. Each statement that used this handle is locked in turn,
// and only its application slots that point at this descriptor are reset; slots that refer to
// another descriptor stay intact. The handle then leaves the registry.
SQLRETURN FreeDescriptor(SQLHDESC handle)
{
    return Dispatch<DescriptorHandle>(handle, SQL_HANDLE_DESC, [&](DescriptorHandle& descriptor) {
        if (!descriptor.IsExplicit())
            throw LayerError(Support::DIAG_INVALID_USE_OF_AUTO_DESC, u"InvalidUseOfAutoDesc");
        // Statements that used it go back to their implicit descriptors.
        for (const auto& statement : descriptor.TakeUsers()) {
            std::lock_guard<std::recursive_mutex> guard(statement->Lock());
            if (statement->appRowDescHandle.get() == &descriptor) {
                statement->appRowDescHandle.reset();
                statement->appRowDesc = nullptr;
            }
            if (statement->appParamDescHandle.get() == &descriptor) {
                statement->appParamDescHandle.reset();
                statement->appParamDesc = nullptr;
            }
        }
        HandleRegistry::Remove(handle);
        return SQL_SUCCESS;
    });
}

SQLRETURN GetDescField(SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER capacity,
                       SQLINTEGER* length, bool wide)
{
    return OnDescriptor(handle, [&](DescriptorHandle& owner, Descriptor& descriptor) {
        // Access is checked before the record number, so a field that cannot be read on this
        // descriptor fails even for a record that does not exist.
        const FieldRule& rule = RuleOf(field, descriptor, false);
        // Header fields ignore the record number.
        if (Descriptor::IsHeaderField(field)) {
            WriteOut(value, length, rule.width, static_cast<SQLLEN>(descriptor.HeaderField(field)));
            return SQL_SUCCESS;
        }
        RequireDataRecord(record);
        const DescriptorRecord* found = descriptor.Find(record);
        // A record beyond SQL_DESC_COUNT gives SQL_NO_DATA rather than an error.
        if (!found)
            return SQL_NO_DATA;
        const FieldValue read = ReadField(*found, field);
        if (rule.width == Width::Text) {
            // A negative capacity is rejected only for text fields; numeric fields ignore
            // capacity.
            if (capacity < 0)
                throw LayerError(Support::DIAG_INVALID_STR_OR_BUF_LEN, u"InvalidStrOrBufLen");
            // `wide` picks the wide-character target, otherwise the ANSI one; both get the
            // caller's capacity.
            PutText(owner.Diags(), wide ? TextTarget::WideBytes(value, capacity) : TextTarget::Ansi(value, capacity),
                    read.text, length);
        } else {
            WriteOut(value, length, rule.width, read.number);
        }
        return SQL_SUCCESS;
    });
}

SQLRETURN SetDescField(SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER length,
                       bool wide)
{
    return OnDescriptor(handle, [&](DescriptorHandle&, Descriptor& descriptor) {
        // The checks run in this order: the IRD test, then the field's write rule, then header or
        // record handling.
        RequireWritable(descriptor, field);
        const FieldRule& rule = RuleOf(field, descriptor, true);
        if (Descriptor::IsHeaderField(field)) {
            // Header values arrive in the pointer argument and are decoded by AttributeNumber; the
            // record number is ignored for them.
            descriptor.SetHeaderField(field, AttributeNumber(value));
            return SQL_SUCCESS;
        }
        RequireDataRecord(record);
        // Text is decoded only for text fields, using the caller's length and character width.
        const simba_wstring text = rule.width == Width::Text ? AttributeText(value, length, wide) : simba_wstring();
        // Record() creates the record when it lies beyond the count, so writing any record field
        // can raise SQL_DESC_COUNT.
        DescriptorRecord& target = descriptor.Record(record);
        WriteField(target, field, value, text);
        // Only a non-null data pointer triggers the consistency check; setting it to null just
        // leaves the record unbound.
        if (field == SQL_DESC_DATA_PTR && value) {
            try {
                descriptor.CheckConsistency(record);
            } catch (...) {
                target.dataPtr = nullptr;   // an inconsistent record stays unbound
                throw;
            }
        }
        return SQL_SUCCESS;
    });
}

SQLRETURN GetDescRec(SQLHDESC handle, SQLSMALLINT record, const TextTarget& name, SQLSMALLINT* nameLength,
                     SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                     SQLSMALLINT* scale, SQLSMALLINT* nullable)
{
    // Unlike GetDescField, no per-field rule is consulted, so any descriptor kind can be read this
    // way.
    return OnDescriptor(handle, [&](DescriptorHandle& owner, Descriptor& descriptor) {
        RequireDataRecord(record);
        const DescriptorRecord* found = descriptor.Find(record);
        if (!found)
            return SQL_NO_DATA;
        // The capacity is checked before anything is written; null output pointers are skipped.
        if (name.capacity < 0)
            throw LayerError(Support::DIAG_INVALID_STR_OR_BUF_LEN, u"InvalidStrOrBufLen");
        PutText(owner.Diags(), name, found->name.IsNull() ? simba_wstring(u"") : found->name, nameLength);
        if (type)
            *type = found->type;
        // The subtype reported is the datetime/interval code, and the length reported is the octet
        // length.
        if (subType)
            *subType = found->datetimeIntervalCode;
        if (length)
            *length = found->octetLength;
        if (precision)
            *precision = found->precision;
        if (scale)
            *scale = found->scale;
        if (nullable)
            *nullable = found->nullable;
        return SQL_SUCCESS;
    });
}

SQLRETURN SetDescRec(SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                     SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* octetLengthPtr,
                     SQLLEN* indicatorPtr)
{
    return OnDescriptor(handle, [&](DescriptorHandle&, Descriptor& descriptor) {
        // Uses SQL_DESC_TYPE's write rule, so the IRD is rejected and every other descriptor can
        // be written.
        RequireWritable(descriptor, SQL_DESC_TYPE);
        RequireDataRecord(record);
        DescriptorRecord& target = descriptor.Record(record);
        // The verbose type is set first so that SetDatetimeIntervalCode can match the subtype
        // against it. For other types the subtype is ignored.
        SetVerboseType(target, type);
        if (type == SQL_DATETIME || type == SQL_INTERVAL)
            SetDatetimeIntervalCode(target, subType);
        // These explicit values overwrite the defaults SetVerboseType just applied.
        target.octetLength = length;
        target.precision = precision;
        target.scale = scale;
        target.octetLengthPtr = octetLengthPtr;
        target.indicatorPtr = indicatorPtr;
        // The data pointer is cleared during the check. A failed check leaves the record unbound,
        // while the other fields, including the length and indicator pointers, keep their new
        // values. The data pointer is stored only once the check passes.
        target.dataPtr = nullptr;
        descriptor.CheckConsistency(record);
        target.dataPtr = data;
        return SQL_SUCCESS;
    });
}

SQLRETURN CopyDesc(SQLHDESC sourceHandle, SQLHDESC targetHandle)
{
    // The source is looked up without any lock. ReadSource then copies it under its own lock
    // before OnDescriptor locks the target.
    const auto source = std::static_pointer_cast<DescriptorHandle>(HandleRegistry::Find(sourceHandle, SQL_HANDLE_DESC));
    if (!source)
        return SQL_INVALID_HANDLE;
    const SourceFields copy = ReadSource(*source);
    return OnDescriptor(targetHandle, [&](DescriptorHandle&, Descriptor& target) {
        // A target IRD is refused before the source snapshot is examined.
        if (target.Kind() == DescriptorKind::ImpRow)
            throw LayerError(Support::DIAG_CANNOT_MODIFY_IRD, u"CannotModifyIrd");
        // The source's statement was gone before the snapshot could be taken.
        if (!copy.fields)
            return SQL_INVALID_HANDLE;
        if (copy.unpreparedIrd)
            throw LayerError(Support::DIAG_STMT_NOT_PREPARED, u"StatementNotPrepared");
        // CopyFrom leaves the target's allocation type and kind unchanged.
        target.CopyFrom(*copy.fields);
        return SQL_SUCCESS;
    });
}

} // namespace ODBC
} // namespace Simba
