-- The store of network-test-report in PostgreSQL (a server a support team shares).
-- Every run of every report stored, with its hops, throughput runs, failures and
-- verdicts; the mailboxes it fetched from. Flags are 0 or 1. Rates are in Mbit/s,
-- times in ms, losses in percent.
--
-- The schema grows in steps. "-- version N" starts step N; a store at version N-1 is
-- brought to N by running the step, in one transaction, and never back. A database
-- made before versions were kept (loaded by hand from the old schema.sql) holds the
-- tables of version 1, or of version 2 when its verdicts have the column
-- clean_address. The SQLite schema (schema_sqlite.sql) has the same steps and the
-- same tables; the queries are the same on both.

-- version 1: runs, hops, throughput, failures, verdicts
CREATE TABLE IF NOT EXISTS run (
    run_key           CHAR(64) PRIMARY KEY,  -- SHA-256 of the run's text up to its total time
    source_path       TEXT NOT NULL,         -- the file it was first read from
    first_line        INTEGER NOT NULL,
    last_line         INTEGER NOT NULL,
    subscriber_id     TEXT NOT NULL,
    email             TEXT NOT NULL,
    name              TEXT NOT NULL,
    phone             TEXT NOT NULL,
    start_time        TEXT,                  -- as written: 2026-12-16 09:05:03.000120
    total_time        TEXT,                  -- as written: 0:02:31.400000
    complete          SMALLINT NOT NULL,
    public_address    TEXT,
    trace_destination TEXT,
    trace_reached     SMALLINT,
    bytes_in          BIGINT,
    bytes_out         BIGINT,
    discards_in       BIGINT,
    discards_out      BIGINT,
    errors_in         BIGINT,
    errors_out        BIGINT
);

CREATE TABLE IF NOT EXISTS hop (
    run_key      CHAR(64) NOT NULL REFERENCES run (run_key),
    hop_number   INTEGER NOT NULL,
    address      TEXT,                       -- NULL for a silent hop
    silent       SMALLINT NOT NULL,
    sent         INTEGER,
    received     INTEGER,
    loss_percent DOUBLE PRECISION,           -- 100 for a series that got no answer
    rtt_min_ms   DOUBLE PRECISION,
    rtt_avg_ms   DOUBLE PRECISION,
    rtt_max_ms   DOUBLE PRECISION,
    PRIMARY KEY (run_key, hop_number)
);
CREATE INDEX IF NOT EXISTS hop_by_address ON hop (address);

CREATE TABLE IF NOT EXISTS throughput (
    run_key         CHAR(64) NOT NULL REFERENCES run (run_key),
    label           VARCHAR(8) NOT NULL,     -- UP, DOWN, BB UP, BB DOWN
    present         SMALLINT NOT NULL,
    failed          SMALLINT NOT NULL,
    sender_mbps     DOUBLE PRECISION,
    receiver_mbps   DOUBLE PRECISION,
    retransmissions BIGINT,
    failure         TEXT,
    PRIMARY KEY (run_key, label)
);

CREATE TABLE IF NOT EXISTS stage_failure (
    run_key     CHAR(64) NOT NULL REFERENCES run (run_key),
    seq         INTEGER NOT NULL,
    stage       TEXT NOT NULL,
    description TEXT NOT NULL,
    report_line INTEGER NOT NULL,
    PRIMARY KEY (run_key, seq)
);

CREATE TABLE IF NOT EXISTS verdict (
    run_key    CHAR(64) NOT NULL REFERENCES run (run_key),
    seq        INTEGER NOT NULL,
    code       VARCHAR(32) NOT NULL,
    severity   VARCHAR(8) NOT NULL,
    text       TEXT NOT NULL,
    hop_number INTEGER,
    address    TEXT,
    PRIMARY KEY (run_key, seq)
);
CREATE INDEX IF NOT EXISTS verdict_by_code ON verdict (code, address);

-- version 2: where each run's loss starts, as its loss verdict found it; a series
-- without any answer kept as such, not as a loss of 100 %
ALTER TABLE verdict ADD COLUMN clean_hop_number INTEGER;
ALTER TABLE verdict ADD COLUMN clean_address TEXT;
-- loss_from_hop: the loss starts between clean_hop_number/clean_address (the last
-- hop without loss before it; NULL when none was measured) and hop_number/address.
-- Stores of version 1 kept no such pair; their loss verdicts named the last hop with
-- a loss figure before the first hop with loss as the one without, which the hop
-- table holds.
UPDATE verdict SET clean_hop_number = (SELECT c.hop_number FROM hop c
    WHERE c.run_key = verdict.run_key AND c.hop_number < verdict.hop_number
    AND c.loss_percent IS NOT NULL ORDER BY c.hop_number DESC LIMIT 1)
    WHERE code = 'loss_from_hop';
UPDATE verdict SET clean_address = (SELECT c.address FROM hop c
    WHERE c.run_key = verdict.run_key AND c.hop_number = verdict.clean_hop_number)
    WHERE code = 'loss_from_hop';
-- 1: the series got no answer at all (loss_percent NULL)
ALTER TABLE hop ADD COLUMN no_reply SMALLINT NOT NULL DEFAULT 0;
UPDATE hop SET no_reply = 1, loss_percent = NULL WHERE loss_percent = 100 AND sent IS NULL;

-- version 3: the mailboxes fetched from, and runs by date
CREATE TABLE mailbox (
    mailbox     TEXT PRIMARY KEY,            -- imaps://HOST:PORT/NAME; never a login
    uidvalidity BIGINT NOT NULL,             -- the mailbox's UIDVALIDITY when last read
    last_uid    BIGINT NOT NULL              -- every message up to this UID has been read
);
-- Dates compare as the characters they are, as in SQLite, whatever the server's locale.
ALTER TABLE run ALTER COLUMN start_time TYPE TEXT COLLATE "C";
CREATE INDEX run_by_start ON run (start_time);

-- version 4: each run's access router, for the fleet's throughput per router: the
-- first hop after hop 1 (the home router) that answered the trace; NULL when none
-- did. The program finds it when it stores a run; the runs stored before get it from
-- their hops, by the same rule.
ALTER TABLE run ADD COLUMN access_address TEXT;
UPDATE run SET access_address = (SELECT h.address FROM hop h WHERE h.run_key = run.run_key
    AND h.hop_number > 1 AND h.address IS NOT NULL ORDER BY h.hop_number LIMIT 1);
CREATE INDEX run_by_access ON run (access_address);

-- version 5: latency under load, per throughput run: the median of the ping series
-- beside the run minus that of the idle series before it, in ms; NULL where the report
-- has no such series or a series gave no figure (every run stored before).
ALTER TABLE throughput ADD COLUMN added_latency_ms DOUBLE PRECISION;

-- version 6: each run numbered (run.run_id, given when it is stored), and its hops,
-- throughput runs, failures and verdicts keyed by that number instead of the run's
-- 64-character key, so that reading a table through reads small numbers. The tables
-- are made anew and their rows copied over.
ALTER TABLE run RENAME TO run_v5;
ALTER TABLE hop RENAME TO hop_v5;
ALTER TABLE throughput RENAME TO throughput_v5;
ALTER TABLE stage_failure RENAME TO stage_failure_v5;
ALTER TABLE verdict RENAME TO verdict_v5;
-- The old tables' keys give up their names to the new ones'.
ALTER INDEX IF EXISTS run_pkey RENAME TO run_v5_pkey;
ALTER INDEX IF EXISTS hop_pkey RENAME TO hop_v5_pkey;
ALTER INDEX IF EXISTS throughput_pkey RENAME TO throughput_v5_pkey;
ALTER INDEX IF EXISTS stage_failure_pkey RENAME TO stage_failure_v5_pkey;
ALTER INDEX IF EXISTS verdict_pkey RENAME TO verdict_v5_pkey;
DROP INDEX hop_by_address;
DROP INDEX verdict_by_code;
DROP INDEX run_by_start;
DROP INDEX run_by_access;
CREATE TABLE run (
    run_id            BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, -- its number here
    run_key           CHAR(64) NOT NULL UNIQUE, -- SHA-256 of the run's text up to its total time
    source_path       TEXT NOT NULL,         -- the file it was first read from
    first_line        INTEGER NOT NULL,
    last_line         INTEGER NOT NULL,
    subscriber_id     TEXT NOT NULL,
    email             TEXT NOT NULL,
    name              TEXT NOT NULL,
    phone             TEXT NOT NULL,
    start_time        TEXT COLLATE "C",      -- as written: 2026-12-16 09:05:03.000120
    total_time        TEXT,                  -- as written: 0:02:31.400000
    complete          SMALLINT NOT NULL,
    public_address    TEXT,
    trace_destination TEXT,
    trace_reached     SMALLINT,
    bytes_in          BIGINT,
    bytes_out         BIGINT,
    discards_in       BIGINT,
    discards_out      BIGINT,
    errors_in         BIGINT,
    errors_out        BIGINT,
    access_address    TEXT                   -- the first hop after hop 1 that answered
);
INSERT INTO run (run_key, source_path, first_line, last_line, subscriber_id, email, name,
    phone, start_time, total_time, complete, public_address, trace_destination,
    trace_reached, bytes_in, bytes_out, discards_in, discards_out, errors_in, errors_out,
    access_address)
    SELECT run_key, source_path, first_line, last_line, subscriber_id, email, name, phone,
    start_time, total_time, complete, public_address, trace_destination, trace_reached,
    bytes_in, bytes_out, discards_in, discards_out, errors_in, errors_out, access_address
    FROM run_v5;
CREATE TABLE hop (
    run_id       BIGINT NOT NULL REFERENCES run (run_id),
    hop_number   INTEGER NOT NULL,
    address      TEXT,                       -- NULL for a silent hop
    silent       SMALLINT NOT NULL,
    sent         INTEGER,
    received     INTEGER,
    loss_percent DOUBLE PRECISION,           -- NULL when the series got no answer
    rtt_min_ms   DOUBLE PRECISION,
    rtt_avg_ms   DOUBLE PRECISION,
    rtt_max_ms   DOUBLE PRECISION,
    no_reply     SMALLINT NOT NULL DEFAULT 0, -- 1: the series got no answer at all
    PRIMARY KEY (run_id, hop_number)
);
INSERT INTO hop (run_id, hop_number, address, silent, sent, received, loss_percent,
    rtt_min_ms, rtt_avg_ms, rtt_max_ms, no_reply)
    SELECT r.run_id, h.hop_number, h.address, h.silent, h.sent, h.received, h.loss_percent,
    h.rtt_min_ms, h.rtt_avg_ms, h.rtt_max_ms, h.no_reply
    FROM hop_v5 h JOIN run r ON r.run_key = h.run_key;
CREATE TABLE throughput (
    run_id           BIGINT NOT NULL REFERENCES run (run_id),
    label            VARCHAR(8) NOT NULL,    -- UP, DOWN, BB UP, BB DOWN
    present          SMALLINT NOT NULL,
    failed           SMALLINT NOT NULL,
    sender_mbps      DOUBLE PRECISION,
    receiver_mbps    DOUBLE PRECISION,
    retransmissions  BIGINT,
    failure          TEXT,
    added_latency_ms DOUBLE PRECISION,
    PRIMARY KEY (run_id, label)
);
INSERT INTO throughput (run_id, label, present, failed, sender_mbps, receiver_mbps,
    retransmissions, failure, added_latency_ms)
    SELECT r.run_id, t.label, t.present, t.failed, t.sender_mbps, t.receiver_mbps,
    t.retransmissions, t.failure, t.added_latency_ms
    FROM throughput_v5 t JOIN run r ON r.run_key = t.run_key;
CREATE TABLE stage_failure (
    run_id      BIGINT NOT NULL REFERENCES run (run_id),
    seq         INTEGER NOT NULL,
    stage       TEXT NOT NULL,
    description TEXT NOT NULL,
    report_line INTEGER NOT NULL,
    PRIMARY KEY (run_id, seq)
);
INSERT INTO stage_failure (run_id, seq, stage, description, report_line)
    SELECT r.run_id, f.seq, f.stage, f.description, f.report_line
    FROM stage_failure_v5 f JOIN run r ON r.run_key = f.run_key;
CREATE TABLE verdict (
    run_id           BIGINT NOT NULL REFERENCES run (run_id),
    seq              INTEGER NOT NULL,
    code             VARCHAR(32) NOT NULL,
    severity         VARCHAR(8) NOT NULL,
    text             TEXT NOT NULL,
    hop_number       INTEGER,
    address          TEXT,
    clean_hop_number INTEGER,
    clean_address    TEXT,
    PRIMARY KEY (run_id, seq)
);
INSERT INTO verdict (run_id, seq, code, severity, text, hop_number, address,
    clean_hop_number, clean_address)
    SELECT r.run_id, v.seq, v.code, v.severity, v.text, v.hop_number, v.address,
    v.clean_hop_number, v.clean_address
    FROM verdict_v5 v JOIN run r ON r.run_key = v.run_key;
DROP TABLE hop_v5;
DROP TABLE throughput_v5;
DROP TABLE stage_failure_v5;
DROP TABLE verdict_v5;
DROP TABLE run_v5;
-- With the run's number: the runs that crossed an address are read from the index alone.
CREATE INDEX hop_by_address ON hop (address, run_id);
CREATE INDEX verdict_by_code ON verdict (code, address);
CREATE INDEX run_by_start ON run (start_time);
CREATE INDEX run_by_access ON run (access_address);
-- The planner's figures for the new tables at once, not when autovacuum gets to them.
ANALYZE run;
ANALYZE hop;
ANALYZE throughput;
ANALYZE stage_failure;
ANALYZE verdict;

-- version 7: the messages of a mailbox that gave no run (a subscriber's question, a
-- report that cannot be read, a message too large): each kept until a person says it
-- is handled, so that none is lost once the mailbox's mark has passed it. Times are
-- UTC as YYYY-MM-DDTHH:MM:SSZ.
CREATE TABLE skipped_message (
    mailbox     TEXT NOT NULL,               -- imaps://HOST:PORT/NAME, as in mailbox
    uidvalidity BIGINT NOT NULL,
    uid         BIGINT NOT NULL,
    sender      TEXT NOT NULL,               -- From, decoded
    subject     TEXT NOT NULL,
    sent        TEXT NOT NULL,               -- Date, as written; empty when missing
    message_id  TEXT NOT NULL,               -- Message-ID, as written; empty when missing
    why         TEXT NOT NULL,
    folder      TEXT,                        -- where fetch moved it; NULL: still in mailbox
    skipped_at  TEXT NOT NULL,               -- when fetch found it
    handled_at  TEXT,                        -- when a person said it is handled; NULL: waits
    PRIMARY KEY (mailbox, uidvalidity, uid)
);
CREATE INDEX skipped_waiting ON skipped_message (handled_at, uid);
-- A mailbox read again under a new UIDVALIDITY: each message found by its Message-ID.
CREATE INDEX skipped_by_message_id ON skipped_message (mailbox, message_id);

-- version 8: what a desk needs to find a subscriber and show any run without its
-- report at hand. Each run's report text (zlib-compressed, then base64: a text column
-- on both engines; NULL for the runs stored before), the mail it came in (NULL when
-- it was not fetched), and the subscriber's details in the forms a search compares:
-- the lower-cased e-mail, the phone's digits with the country code, the name's words
-- without diacritics (name_word), and subscriber_key, one subscriber across runs (the
-- e-mail, else "#" and the subscriber ID). The program fills these for the runs stored
-- before when it brings a store to this version. Each throughput run's server, as its
-- output names it (NULL for the runs stored before).
ALTER TABLE run ADD COLUMN report_text TEXT;
ALTER TABLE run ADD COLUMN mail_mailbox TEXT;
ALTER TABLE run ADD COLUMN mail_uidvalidity BIGINT;
ALTER TABLE run ADD COLUMN mail_uid BIGINT;
ALTER TABLE run ADD COLUMN mail_file TEXT;
ALTER TABLE run ADD COLUMN email_key TEXT;
ALTER TABLE run ADD COLUMN phone_key TEXT;
ALTER TABLE run ADD COLUMN subscriber_key TEXT;
ALTER TABLE throughput ADD COLUMN server TEXT;
-- Each lookup's index ends with subscriber_key: the subscribers a value names are read
-- from the index alone, in order, however many runs share the value.
CREATE TABLE name_word (
    word           TEXT NOT NULL,
    subscriber_key TEXT NOT NULL,
    run_id         BIGINT NOT NULL REFERENCES run (run_id),
    PRIMARY KEY (word, subscriber_key, run_id)
);
CREATE INDEX run_by_email_key ON run (email_key, subscriber_key);
CREATE INDEX run_by_phone_key ON run (phone_key, subscriber_key);
CREATE INDEX run_by_subscriber_id ON run (subscriber_id, subscriber_key);
CREATE INDEX run_by_public_address ON run (public_address, subscriber_key);
CREATE INDEX run_by_subscriber_key ON run (subscriber_key, start_time);

-- version 9: the served desk's accounts, their sessions and API tokens, failed logins
-- and the audit. No secret is kept: a password as its Argon2id string, a session's
-- cookie and a token as the SHA-256 of their random value (hex). Times are UTC as
-- YYYY-MM-DDTHH:MM:SSZ. A failed login keeps the name as typed, whether or not an
-- account has it, so that the lockout says nothing of which accounts exist.
CREATE TABLE account (
    account_id    BIGSERIAL PRIMARY KEY,
    name          TEXT NOT NULL UNIQUE,
    role          TEXT NOT NULL,               -- agent or admin
    password_hash TEXT NOT NULL,
    disabled      INTEGER NOT NULL DEFAULT 0,
    created       TEXT NOT NULL
);
CREATE TABLE desk_session (
    value_hash TEXT PRIMARY KEY,
    account_id BIGINT NOT NULL REFERENCES account (account_id),
    created    TEXT NOT NULL,
    last_seen  TEXT NOT NULL,
    csrf       TEXT NOT NULL
);
CREATE INDEX desk_session_by_account ON desk_session (account_id);
CREATE TABLE login_failure (
    name   TEXT NOT NULL,
    failed TEXT NOT NULL
);
CREATE INDEX login_failure_by_name ON login_failure (name, failed);
CREATE TABLE api_token (
    token_hash TEXT PRIMARY KEY,
    account_id BIGINT NOT NULL REFERENCES account (account_id),
    created    TEXT NOT NULL,
    last_used  TEXT
);
CREATE TABLE audit (
    audit_id BIGSERIAL PRIMARY KEY,
    at       TEXT NOT NULL,
    account  TEXT NOT NULL,                    -- the account's name; empty: nobody logged in
    action   TEXT NOT NULL,
    object   TEXT NOT NULL,                    -- what it was done to; empty: nothing
    client   TEXT NOT NULL                     -- the client's address
);

-- version 10: the desk's marks on runs: handled, with a short note, by whom and when
-- (UTC as YYYY-MM-DDTHH:MM:SSZ). A mark is only ever added, so that two agents
-- marking one run at once both keep theirs. The indexes serve the desk's pages: the
-- inbox filtered by a verdict or by any fault, newest first, and the runs behind one
-- access router in a span of days (a subscriber's neighbours).
CREATE TABLE run_mark (
    mark_id   BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, -- its number here
    run_id    BIGINT NOT NULL REFERENCES run (run_id),
    user_name TEXT NOT NULL,
    note      TEXT NOT NULL,
    marked_at TEXT NOT NULL
);
CREATE INDEX run_mark_by_run ON run_mark (run_id, mark_id);
CREATE INDEX verdict_by_code_run ON verdict (code, run_id);
CREATE INDEX verdict_by_severity_run ON verdict (severity, run_id);
-- With the subscriber: the runs of others in those days read from the index alone.
CREATE INDEX run_by_access_start ON run (access_address, start_time, subscriber_key);

-- version 11: outages found across subscribers' runs (reader/judge/outage_rule.h),
-- each an alert with its history, and the notifications they send. Times are UTC as
-- YYYY-MM-DDTHH:MM:SSZ; first_run and last_run are runs' start times as written.
CREATE TABLE alert (
    alert_id    BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    router      TEXT NOT NULL,               -- the address as the loss verdicts name it
    cause       VARCHAR(8) NOT NULL,         -- loss | latency
    state       VARCHAR(8) NOT NULL,         -- open | closed
    opened_at   TEXT NOT NULL,
    updated_at  TEXT NOT NULL,
    closed_at   TEXT,
    closed_by   TEXT,                        -- the admin who closed it; NULL: the runs did
    note        TEXT,                        -- the admin's note on closing
    first_run   TEXT NOT NULL,
    last_run    TEXT NOT NULL,
    subscribers INTEGER NOT NULL,            -- distinct subscribers in the evidence
    evidence    TEXT NOT NULL                -- the rule's sentences, one a line
);
-- One open alert per router and cause, however many desks judge at once.
CREATE UNIQUE INDEX alert_open_once ON alert (router, cause) WHERE state = 'open';
CREATE INDEX alert_by_update ON alert (updated_at);
-- The subscribers an alert stands on, as it was last updated, each named by the number
-- of their newest run in the window: no subscriber's details are kept here, so that
-- removing their runs removes them from the alerts too.
CREATE TABLE alert_subscriber (
    alert_id    BIGINT NOT NULL,
    last_run_id BIGINT NOT NULL,             -- run.run_id; the run may have been removed since
    runs        INTEGER NOT NULL,            -- loss: runs that crossed the router; latency: runs
    loss_runs   INTEGER NOT NULL,            -- loss: of those, the runs whose loss starts there
    window_ms   DOUBLE PRECISION,            -- latency: the window's median added latency
    baseline_ms DOUBLE PRECISION,            -- latency: the median of the weeks before
    first_run   TEXT NOT NULL,
    last_run    TEXT NOT NULL,
    PRIMARY KEY (alert_id, last_run_id)
);
CREATE TABLE alert_event (
    event_id  BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    alert_id  BIGINT NOT NULL REFERENCES alert (alert_id),
    at        TEXT NOT NULL,
    kind      VARCHAR(8) NOT NULL,           -- opened | updated | closed
    actor     TEXT,                          -- the admin; NULL: the runs
    what      TEXT NOT NULL                  -- what changed, in words
);
CREATE INDEX alert_event_by_alert ON alert_event (alert_id, event_id);
-- The notifications an admin set: mail_to, smtps_url, login_file, mail_from, ca_bundle,
-- webhook_url, webhook_secret. The secret is never read back to a page.
CREATE TABLE notify_setting (
    name  VARCHAR(32) PRIMARY KEY,
    value TEXT NOT NULL
);
-- Each event's notification on each channel, until it is delivered: nothing is lost
-- when the desk stops. A sender claims a row by moving next_attempt past its try.
CREATE TABLE notify_outbox (
    outbox_id    BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    event_id     BIGINT NOT NULL REFERENCES alert_event (event_id),
    channel      VARCHAR(8) NOT NULL,        -- mail | webhook
    queued_at    TEXT NOT NULL,
    attempts     INTEGER NOT NULL DEFAULT 0,
    next_attempt TEXT NOT NULL,
    delivered_at TEXT,
    last_error   TEXT                        -- the last failure's reason, never a secret
);
CREATE INDEX outbox_due ON notify_outbox (delivered_at, next_attempt);

-- version 12: the mailboxes a desk fetches while it runs. A lease says which serve
-- process fetches a mailbox now (holder) and until when (expires, seconds since 1970
-- UTC): taken with one conditional statement, renewed while it fetches, let go when
-- it stops; a process that dies leaves it to run out. The fetch status says how the
-- last try went, for the Inbox to show: times are UTC as YYYY-MM-DDTHH:MM:SSZ; reason
-- is the failure in plain words (the login masked), NULL after a fetch that worked.
CREATE TABLE fetch_lease (
    mailbox TEXT PRIMARY KEY,                -- imaps://HOST:PORT/NAME, as in mailbox
    holder  TEXT NOT NULL,                   -- HOST:PID:RANDOM of the fetching process
    expires BIGINT NOT NULL
);
CREATE TABLE fetch_status (
    mailbox       TEXT PRIMARY KEY,
    tried_at      TEXT NOT NULL,             -- the last try, whatever its outcome
    reason        TEXT,                      -- why it failed; NULL: it worked
    failures      INTEGER NOT NULL,          -- failed tries in a row
    failing_since TEXT,                      -- the first of them; NULL: none
    worked_at     TEXT,                      -- the last try that worked
    added         INTEGER NOT NULL,          -- runs the last try stored
    next_try      TEXT NOT NULL              -- not before: the back-off after failures
);
-- Removing a run removes the mail file it was saved in once no other run names it; its
-- name words are found by its number (also for the check that no row names a run that
-- is gone).
CREATE INDEX run_by_mail_file ON run (mail_file);
CREATE INDEX name_word_by_run ON name_word (run_id);
