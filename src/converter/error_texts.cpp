// The fixed texts that replace the messages of known Oracle and PostgreSQL error codes.
#include "converter/error_handler.h"
#include "oracle/ora_exception.h"

namespace {
constexpr std::int32_t ora(int number) { return static_cast<std::int32_t>(ora_exception::k_code_base) + number; }
}  // namespace

const tk_error_entry oracle_error_texts[] = {
    {ora(1),
     "Duplicate field values being used for an unique index were found.\nSee 'Troubleshooting' article of the "
     "product documentation\nfor solution."},
    {ora(1017), "Invalid user name or password."},
    {ora(1658),
     "Not enough free contiguous space in the tablespace to create the object.\nUse ALTER TABLESPACE ADD DATAFILE "
     "to add additional space to the tablespace."},
    {ora(1950), "User does not have the necessary privileges to create tables."},
    {ora(2298),
     "There are orphaned records that prevent from creating foreign key. For more\ninformation see "
     "Troubleshooting article of the product documentation."},
    {ora(12154), "Oracle data source does not exist. Check to verify the correct name was given."},
    {ora(12500),
     "ORA-12500: the listener could not start a server process. For more information\nsee Troubleshooting "
     "article of the product documentation."},
    {ora(12505),
     "ORA-12505: the program could not resolve service name. For more information\nsee Troubleshooting article "
     "of the product documentation."},
    {ora(12514), "Cannot resolve Oracle service name. Check to verify the correct name was given.\n"},
    {ora(12541),
     "ORA-12541: no listener. For more information see Troubleshooting\narticle of the product documentation."},
    {ora(12545),
     "ORA-12545: connect failed because target host or object does not exist.\nFor more information see "
     "Troubleshooting article of the product documentation."},
    {ora(28000),
     "Wrong password was entered the maximum number of times or\nthe DBA has locked the account."},
};
const unsigned oracle_error_texts_count = sizeof(oracle_error_texts) / sizeof(oracle_error_texts[0]);

const tk_error_entry pgs_error_texts[] = {
    {-1032, "Cannot connect to pgs server. Check to verify that pgs server is launched and allows connection."},
    {-30082, "Incorrect username or password"},
};
const unsigned pgs_error_texts_count = sizeof(pgs_error_texts) / sizeof(pgs_error_texts[0]);
