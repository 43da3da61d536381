/*
 * Rows are collected into a list of 1001 slots by gFillValuesClientFields and written later by
 * gInsertRecord, while gCreateTable builds and registers a table. gConstructor must come before
 * any database work, since Server and Publics raise an object-missing error while no server or
 * publics are held. gReset empties the slots and restarts the counters, so one helper can collect
 * again. Every failure inside a method is passed on through BS_gRaiseError with a procedure name
 * and this class's name.
 */
#include "module/emv/emv_helper.h"

#include "host/dbu_error.h"
#include "host/error_chain.h"

namespace xemy {

namespace {

constexpr std::string_view kClass = "CEmvHelper";

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Numbers are written in decimal; any other value is taken as the text it holds.
std::string TextOf(const EmvValue& v) {
  if (const auto* n = std::get_if<std::int32_t>(&v)) return std::to_string(*n);
  return std::get<std::string>(v);
}

[[noreturn]] void SubscriptOutOfRange() {
  throw DBUError(kErrSubscriptOutOfRange, ModuleName(), "Index außerhalb des gültigen Bereichs");
}

[[noreturn]] void ObjectMissing() {
  throw ObjectMissingError(ModuleName());
}

}  // namespace

CEmvHelper::CEmvHelper() { gReset(); }

CEmvHelper::~CEmvHelper() { gDestructor(); }

void CEmvHelper::gConstructor(IUpdateServer& oDBU, IDBUPublics& oDBUPublics) {
  dbu_ = &oDBU;
  publics_ = &oDBUPublics;
  gReset();
}

void CEmvHelper::gDestructor() {
  dbu_ = nullptr;
  publics_ = nullptr;
}

void CEmvHelper::gReset() {
  // Every slot empty: gInsertRecord stops at the first empty one, so a fresh list writes no rows.
  values_.assign(kMaxArrayIdx + 1, std::nullopt);
  plKey = 0;
  // Starts at -1 so the first collected row lands in slot 0.
  plArrayIdx = -1;
  plSortNr = 0;
  plSetupTyp = 0;
}

IUpdateServer& CEmvHelper::Server() {
  if (!dbu_) ObjectMissing();
  return *dbu_;
}

IDBUPublics& CEmvHelper::Publics() {
  if (!publics_) ObjectMissing();
  return *publics_;
}

bool CEmvHelper::gbInsertDataClientFieldsPossible(std::string sFieldNameTocheck) {
  std::string sql;
  try {
    sql = "SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = " + std::to_string(plIdTempTable) +
          " AND dcTmpTblField = '" + sFieldNameTocheck + "'";
    // A catalogue row already found means the field cannot be inserted again.
    return !Server().gbRecordExists(sql);
  } catch (...) {
    BS_gRaiseError("gbInsertDataClientFieldsPossible", kClass, sql);
  }
}

void CEmvHelper::gFillValuesClientFields(std::string sFieldname, std::string sTempTableField, std::string sCaption) {
  try {
    const std::string fieldname = Quoted(sFieldname);
    const std::string column = Quoted(sTempTableField);
    // An empty caption falls back to the quoted field name.
    const std::string caption = sCaption.empty() ? fieldname : Quoted(sCaption);
    // Key, sort number and slot advance on each call: after gReset the first row gets key 1, sort
    // 20, slot 0; the 1002nd call reaches slot 1001 and raises out of range.
    plKey += 1;
    plSortNr += 20;
    plArrayIdx += 1;
    if (plArrayIdx < 0 || plArrayIdx > kMaxArrayIdx) SubscriptOutOfRange();
    // Twelve values; the 1 and the 0 are fixed, the others come from the public fields and the
    // quoted texts.
    values_[static_cast<std::size_t>(plArrayIdx)] =
        EmvRow{plIdTempTable, plManType, plPage, plSortNr, plFilter, plListtype, 1, 0, fieldname, caption, column,
               plSetupTyp};
  } catch (...) {
    BS_gRaiseError("mFillValuesClientFields", kClass, "");
  }
}

void CEmvHelper::gInsertRecord(std::string sTable, RecordData& saData, EmvRows& vValues, bool bOnlyIfNotExists,
                               std::int32_t lIdxIdField, std::int32_t lIdxFilterField) {
  try {
    // An empty vValues is assigned a copy of the collected list, so the caller's argument comes
    // back holding it.
    if (vValues.empty()) vValues = values_;
    saData.values.resize(saData.names.size());
    for (const auto& entry : vValues) {
      if (!entry) break;  // the rest of the list is not looked at
      for (std::size_t k = 0; k < saData.names.size(); ++k) {
        // Only the first names.size() values of a row are used; a row shorter than the name list
        // raises out of range.
        if (k >= entry->size()) SubscriptOutOfRange();
        saData.values[k] = TextOf((*entry)[k]);
      }
      if (bOnlyIfNotExists) {
        const auto size = static_cast<std::int32_t>(saData.names.size());
        // Both indexes must fall inside the name list; with names {id, name} and filter index 1, a
        // row whose value is 'x' is skipped when WHERE name = 'x' finds a record.
        if (lIdxIdField < 0 || lIdxIdField >= size || lIdxFilterField < 0 || lIdxFilterField >= size)
          SubscriptOutOfRange();
        const std::string sql = "SELECT " + saData.names[lIdxIdField] + " FROM " + sTable + " WHERE " +
                                saData.names[lIdxFilterField] + " = " + saData.values[lIdxFilterField];
        if (Server().gbRecordExists(sql)) continue;
      }
      // saData's values are overwritten per row, so after the loop they hold the last row looked
      // at.
      Publics().gInsertRecordData(sTable, saData);
    }
  } catch (...) {
    BS_gRaiseError("gInsertRecord", kClass, "");
  }
}

void CEmvHelper::gCreateTable(std::string sTable, std::string sTableDescription, const std::vector<EmvFieldDef>& vFields,
                              std::int32_t lMax, bool bCreatePrimaryKey) {
  try {
    // At least one definition is needed: its name is the column that tests for the table and
    // carries the key.
    if (vFields.empty()) SubscriptOutOfRange();
    const std::string firstName = vFields.front().name;
    // Tables that exist already, and keys made before, are what a repeated call meets.
    auto step = [](auto&& f) {
      // Only the two already-exists errors are swallowed; any other error leaves through the outer
      // catch.
      try {
        f();
      } catch (const DBUError& e) {
        if (e.Number() != kErrCreateExists && e.Number() != kErrTableExists) throw;
      }
    };
    bool exists = false;
    step([&] { exists = Server().gbColumnExists(sTable, firstName); });
    if (!exists) {
      // lMax is inclusive: lMax 2 takes definitions 0, 1 and 2, and must stay below the list's
      // size.
      if (lMax < 0 || lMax >= static_cast<std::int32_t>(vFields.size())) SubscriptOutOfRange();
      std::vector<DBUField> fields;
      for (std::int32_t i = 0; i <= lMax; ++i) {
        const EmvFieldDef& d = vFields[static_cast<std::size_t>(i)];
        DBUField f;
        f.sName = d.name;
        f.lType = d.type;
        f.lSize = d.size;
        f.lAttributes = d.attributes;
        // A missing description or default becomes an empty text.
        f.sDescription = d.description.value_or(std::string());
        f.sDefault = d.defaultValue.value_or(std::string());
        fields.push_back(std::move(f));
      }
      step([&] { Server().gCreateDbTable(sTable, sTableDescription, fields); });
    }
    // Registration and the key are attempted whether or not the table was created here.
    step([&] { Publics().gRegisterTable("System", sTable, 0); });
    if (bCreatePrimaryKey)
      step([&] { Server().gCreateIndex(sTable, {DBUIndexField{firstName, 0}}, kIndexPrimaryKey); });
  } catch (...) {
    BS_gRaiseError("gCreateTable", kClass, "");
  }
}

}  // namespace xemy
