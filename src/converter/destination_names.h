// Destination names of a conversion run: tables, made from the whole source table list in one fixed order,
// so that a table's destination never depends on which tables a run converts; and the indexes and keys of
// each table, which share the schema's one namespace with the tables and with what the destination holds.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/udb_indexes.h"
#include "postgres/pgs_database.h"
#include "postgres/pgs_tn_validator.h"
#include "postgres/pgs_validator.h"

class destination_names {
 public:
  struct target {
    std::u16string name;
    bool generated = false;  // the entry's own name was refused by the table-name rules
  };

  // Names every source table, in code-unit order, by the table-name rules, then the run's user queries in the
  // same order. Needs the PostgreSQL session; the case rule given here decides whether the reserved words apply.
  // `relations`: what the destination schema holds as the run starts (pgs_database::get_relations), whose
  // names no index or key may take.
  destination_names(std::vector<std::u16string> source_tables, bool case_sensitive,
                    const std::vector<std::u16string>& queries = {}, const std::vector<pgs_relation>& relations = {});

  // A source table's fixed destination. A user query named like no source table gets its own name, or a
  // generated one that no table and no earlier query has. A name that would be another entry's destination
  // on the server raises a level-0 tk_exception: that entry is not written.
  target of(const std::u16string& entry);

  // The entry's indexes and keys under their destination names. PostgreSQL keeps tables and indexes in one
  // namespace per schema: a name is kept when it passes the index-name rules and is no table's, no query's,
  // no other index's of the run and no relation's the destination held; else it is made safe and numbered from
  // a number its table and source name fix, so a table's indexes have the same names in every run, whichever
  // tables it converts. An index of the entry's own destination table is no conflict: the table is dropped
  // before it is made again (and a table that stays gets no index), so a run over a destination that an
  // earlier run made finds the names that run gave.
  udb_indexes indexes_of(const std::u16string& entry, const udb_indexes& source);

  // The name as the server will hold it: folded to lower case unless names are case-sensitive.
  std::u16string server_name(const std::u16string& name) const;

 private:
  struct nocase_less {
    bool operator()(const std::u16string& a, const std::u16string& b) const;
  };
  // The run's table-name rules: a name an earlier entry took is refused, and every source table's name counts
  // as used, so a generated name never lands on a table of the source. Sets, not the validator's lists:
  // a schema may hold thousands of tables.
  class validator : public pgs_tn_validator {
   public:
    validator();
    bool is_acceptable(const std::u16string& name) const override;
    bool is_duplicated(const std::u16string& name) const override;

    std::set<std::u16string, nocase_less> sources;
    std::set<std::u16string, nocase_less> taken;
  };

  // The index-name rules (reserved words always); a name is taken when a source table, a destination table
  // or query, another index of the run, or a relation of the destination other than an index of `own_table`
  // has it.
  class index_validator : public pgs_validator {
   public:
    index_validator(const validator& tables, bool case_sensitive);
    bool is_duplicated(const std::u16string& name) const override;

    std::set<std::u16string, nocase_less> taken;
    // The destination's relations by name: each one's table when it is an index, else empty.
    std::multimap<std::u16string, std::u16string, nocase_less> relations;
    // The destination table whose indexes are being named.
    std::u16string own_table;

   private:
    bool held_by_destination(const std::u16string& name) const;

    const validator& tables_;
    bool case_sensitive_;
  };

  target assign(const std::u16string& entry);

  bool case_sensitive_ = false;
  validator validator_;
  std::map<std::u16string, target> targets_;         // by exact entry name
  std::map<std::u16string, std::u16string> owners_;  // server-side destination name -> entry
  index_validator index_validator_{validator_, case_sensitive_};
  std::map<std::pair<std::u16string, std::u16string>, std::u16string> index_names_;  // (entry, source) -> name
};
