-- The store of network-test-report in SQLite (the default: one file on one desk).
-- Every run of every report stored, with its hops, throughput runs, failures and
-- verdicts; the mailboxes it fetched from. Flags are 0 or 1. Rates are in Mbit/s,
-- times in ms, losses in percent.
--
-- The schema grows in steps. "-- version N" starts step N; a store at version N-1 is
-- brought to N by running the step, in one transaction, and never back. A file made
-- before versions were kept holds the tables of version 1, or of version 2 when its
-- verdicts have the column clean_address. The PostgreSQL schema
-- (schema_postgres.sql) has the same steps and the same tables.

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
