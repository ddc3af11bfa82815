#!/usr/bin/env bash
# kvx-sql runs scripts as sqlcmd does: batches split at GO from standard
# input, -i and -Q, every result set with its names and counts, PRINT and
# RAISERROR messages, errors with their line, going on after an error unless
# -b, an exit status that says whether a batch failed; and -c's plain form.
# usage: kvx_sql_test.sh <build folder>
set -uo pipefail
build=$1
sql_tool=$build/src/tools/kvx-sql
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
"$build/src/tools/kvx-makedb" "$tmp" TEST >/dev/null || { echo "kvx-makedb failed"; exit 1; }

# check <name> <expected status> <expected standard output> <stdin> -- <arguments...>
check() {
  local name=$1 want_status=$2 want=$3 input=$4
  shift 5
  local got status=0
  got=$(printf '%s' "$input" | "$sql_tool" "$tmp" TEST "$@" 2>"$tmp/err") || status=$?
  if [ "$got" != "$want" ] || [ "$status" -ne "$want_status" ]; then
    echo "FAILED $name: status $status (want $want_status)"
    diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") | sed 's/^/  /'
    sed 's/^/  stderr: /' "$tmp/err"
    failures=$((failures + 1))
  fi
}

check "set-up" 0 "
(1 row affected)

(2 rows affected)" "CREATE TABLE t (a INT PRIMARY KEY, b VARCHAR(10), d DECIMAL(9,2), m MONEY, x BIT, w DATETIME)
GO
INSERT INTO t VALUES (1, 'x', 2.5, 3, 1, '2024-01-31 13:45:00')
INSERT INTO t VALUES (2, 'y', NULL, 0.1, 0, NULL), (3, 'z', 1, 1, 0, NULL)
GO
" --

# Several result sets, a count, messages, a failed statement the batch goes
# on after, and a second batch that runs after the failed one.
check "a failing batch followed by another" 1 "a b d m x w
- - - - - -
1 x 2.50 3.0000 1 2024-01-31 13:45:00.000
2 y NULL 0.1000 0 NULL

(2 rows affected)
after the rows
Msg 2627, Level 14, State 1, Line 3
Violation of PRIMARY KEY constraint 'PK_t'. Cannot insert duplicate key in object 'dbo.t'. The duplicate key value is (1).
Msg 8134, Level 16, State 1, Line 4
Divide by zero error encountered.
n
-
3

(1 row affected)
a note 7
Msg 50000, Level 16, State 2, Line 7
refused

(1 row affected)
c
-
3

(1 row affected)" "SELECT * FROM t WHERE a < 3 ORDER BY a
PRINT 'after the rows'
INSERT INTO t (a) VALUES (1)
SELECT 1 / 0 AS z
SELECT COUNT(*) AS n FROM t
RAISERROR('a note %d', 10, 1, 7)
RAISERROR('refused', 16, 2)
GO
UPDATE t SET b = 'w' WHERE a = 3
SELECT COUNT(*) AS c FROM t
" --

# -b: the batch that failed is shown whole, no batch after it runs.
check "-b stops after the failed batch" 1 "printed
Msg 8134, Level 16, State 1, Line 2
Divide by zero error encountered.
one
---
1

(1 row affected)" "PRINT 'printed'
SELECT 1 / 0
SELECT 1 AS one
GO
CREATE TABLE never (a INT)
" -- -b
check "-b with no failure runs everything" 0 "printed" "PRINT 'printed'
GO
" -- -b
check "the batch after -b's stop did not run" 0 "0" "" -- -Q "SET NOCOUNT ON SELECT CASE WHEN OBJECT_ID('never') IS NULL THEN 0 ELSE 1 END" -h -1

# A batch that does not compile runs none of its statements; the line is the parser's.
check "a batch that does not compile" 1 "Msg 102, Level 15, State 1, Line 2
Incorrect syntax near 'SELEC'.
after

(1 row affected)" "SELECT 1 AS before
SELEC x
GO
SELECT 'after'
" -- -h -1

# -i, -Q, -s and -h.
printf "SELECT a, b FROM t ORDER BY a\nGO\nSELECT b FROM t WHERE a = 2\n" >"$tmp/script.sql"
check "-i reads a file's batches" 0 "a b
- -
1 x
2 y
3 w

(3 rows affected)
b
-
y

(1 row affected)" "" -- -i "$tmp/script.sql"
check "-s and -h -1" 0 "1|x
2|y
3|w

(3 rows affected)" "" -- -Q "SELECT a, b FROM t ORDER BY a" -s "|" -h -1
check "-s, and -h2 joined to their options" 0 "a,b
-,-
1,x
2,y

a,b
-,-
3,w" "" -- -Q "SET NOCOUNT ON; SELECT a, b FROM t ORDER BY a" -s, -h2
check "-Q with an error" 1 "Msg 8134, Level 16, State 1, Line 1
Divide by zero error encountered." "" -- -Q "SELECT 1 / 0"
check "-i of a missing file" 1 "" "" -- -i "$tmp/none.sql"
check "two sources" 2 "" "" -- -i "$tmp/script.sql" -Q "SELECT 1"
check "an unknown option" 2 "" "" -- -x
check "-c with a separator" 2 "" "" -- -c "SELECT 1" -s ,

# -c: every result set in the plain form, an error on standard error.
check "-c prints each result set plainly" 0 "a | d
1 | 2.5
2 | NULL

n
3" "" -- -c "SELECT a, d FROM t WHERE a < 3 ORDER BY a; PRINT 'not shown'; SELECT COUNT(*) AS n FROM t"
check "-c fails when a statement fails" 1 "n
3" "" -- -c "SELECT 1 / 0; SELECT COUNT(*) AS n FROM t"
grep -q "^kvx-sql: Divide by zero error encountered." "$tmp/err" || {
  echo "FAILED -c's error on standard error: $(cat "$tmp/err")"
  failures=$((failures + 1))
}

[ "$failures" -eq 0 ] || exit 1
echo "kvx-sql: all cases passed"
