// The independent side of the file-format compatibility test.
//   node compat.js write <path> <passphrase>   creates a database with known rows
//   node compat.js read <path> <passphrase>    prints the rows of table `items` as JSON
//   node compat.js write-wal <path> <passphrase>
//                              commits 1000 rows in WAL mode, then dies by SIGKILL before any
//                              checkpoint, leaving the rows only in the WAL
'use strict';
const Database = require('better-sqlite3-multiple-ciphers');

const [mode, path, passphrase] = process.argv.slice(2);
const db = new Database(path);
db.pragma("cipher = 'sqlcipher'");
db.pragma('legacy = 4');
db.pragma(`key = '${passphrase.replace(/'/g, "''")}'`);

if (mode === 'write') {
  db.exec(`CREATE TABLE items (id INTEGER PRIMARY KEY, text TEXT NOT NULL);
           CREATE VIRTUAL TABLE items_fts USING fts5(text, content='items');`);
  const insert = db.prepare('INSERT INTO items (id, text) VALUES (?, ?)');
  db.transaction(() => {
    for (let i = 1; i <= 500; i++) insert.run(i, `written elsewhere ${i} ` + 'x'.repeat(i % 97));
  })();
  db.exec("INSERT INTO items_fts(items_fts) VALUES('rebuild')");
  db.close();
} else if (mode === 'write-wal') {
  db.pragma('journal_mode = WAL');
  db.pragma('wal_autocheckpoint = 0');
  db.exec('CREATE TABLE items (id INTEGER PRIMARY KEY, text TEXT NOT NULL)');
  const insert = db.prepare('INSERT INTO items (id, text) VALUES (?, ?)');
  for (let batch = 0; batch < 10; batch++) {
    db.transaction(() => {
      for (let i = batch * 100 + 1; i <= batch * 100 + 100; i++) insert.run(i, `logged elsewhere ${i}`);
    })();
  }
  process.kill(process.pid, 'SIGKILL');
} else if (mode === 'read') {
  const rows = db.prepare('SELECT id, text FROM items ORDER BY id').all();
  const check = db.pragma('integrity_check', { simple: true });
  process.stdout.write(JSON.stringify({ check, count: rows.length, first: rows[0], last: rows[rows.length - 1] }));
  db.close();
} else {
  throw new Error(`unknown mode ${mode}`);
}
