#!/usr/bin/env bash
# A real PostgreSQL server, from Debian's postgresql package, for the tests of
# nuvek-batch's record: made with initdb in a new temporary folder, listening
# only on a socket in that folder (no TCP port), with trust authentication for
# its one user. As root the server runs as the user postgres (or nobody), as
# PostgreSQL requires.
#   tests/postgres.sh start FILE   starts one; FILE gets its connection string,
#                                  postgresql:///postgres?host=SOCKETDIR&port=PORT&user=nuvek
#   tests/postgres.sh stop FILE    stops the server FILE names and removes its folder
# NUVEK_PG_BINDIR names the folder of initdb and pg_ctl (default: the newest
# /usr/lib/postgresql/*/bin).
set -euo pipefail
action=${1:?start or stop}
file=${2:?the file of the connection string}
case $file in /*) ;; *) file=$PWD/$file ;; esac
bindir=${NUVEK_PG_BINDIR:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
[ -x "$bindir/initdb" ] && [ -x "$bindir/pg_ctl" ] ||
  { echo "postgres.sh: no initdb and pg_ctl (Debian: postgresql)" >&2; exit 1; }

as_server=()
if [ "$(id -u)" = 0 ]; then
  owner=postgres
  id -u "$owner" >/dev/null 2>&1 || owner=nobody
  as_server=(runuser -u "$owner" --)
fi

# The server's user may not enter the caller's folder.
cd /

case $action in
  start)
    folder=$(mktemp -d "${TMPDIR:-/tmp}/nuvek-pg.XXXXXX")
    chmod 755 "$folder"
    [ ${#as_server[@]} = 0 ] || chown "$owner" "$folder"
    port=5432
    "${as_server[@]}" "$bindir/initdb" -D "$folder/data" -U nuvek --auth=trust -E UTF8 --locale=C.UTF-8 \
      >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log" >&2; rm -rf "$folder"; exit 1; }
    # fsync off: the tests kill clients, never the server, and want no waits for the disk.
    "${as_server[@]}" "$bindir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
      -o "-c listen_addresses='' -k $folder -p $port -c fsync=off -c max_connections=200" start >/dev/null ||
      { cat "$folder/server.log" >&2; rm -rf "$folder"; exit 1; }
    echo "postgresql:///postgres?host=$folder&port=$port&user=nuvek" >"$file"
    ;;
  stop)
    [ -s "$file" ] || exit 0
    folder=$(sed -n 's/^postgresql:\/\/\/postgres?host=\([^&]*\)&.*/\1/p' "$file")
    if [ -d "$folder/data" ]; then
      "${as_server[@]}" "$bindir/pg_ctl" -D "$folder/data" -m fast -w stop >/dev/null || true
    fi
    case $folder in "${TMPDIR:-/tmp}"/nuvek-pg.*) rm -rf "$folder" ;; esac
    rm -f "$file"
    ;;
  *)
    echo "postgres.sh: start or stop, not $action" >&2
    exit 2
    ;;
esac
