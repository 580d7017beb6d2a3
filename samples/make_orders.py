#!/usr/bin/env python3
"""Writes samples/orders.sql: the hand-written schema and rows of orders_schema.sql followed by
some thousands of generated rows. Deterministic: the same input always gives the same file."""

import os

HERE = os.path.dirname(os.path.abspath(__file__))


class Lcg:
    """A fixed linear congruential generator, so the rows never depend on the Python version."""

    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return (self.state >> 33) % bound


FIRST = ["Anna", "Björn", "Chloé", "Dmitri", "Émile", "Fatima", "Giulia", "Hiro", "Inés", "Jonas",
         "Kateřina", "Liam", "Mei", "Nuno", "Olga", "Pål", "Quentin", "Rosa", "Søren", "Tomás"]
LAST = ["Andersen", "Brontë", "Castro", "Dubois", "Eriksson", "Fernández", "García", "Håkansson",
        "Ivanov", "Jönsson", "Kowalski", "López", "Müller", "Novák", "O'Neil", "Petrović"]
LOCAL = ["山田商店", "Łódź Handel", "Ψ Trading", "Café Noël", "서울 상사", "Züri Waren", "", "🛒 Shop"]
COUNTRIES = ["DE", "FR", "JP", "US", "BR", "ES", "PL", "KR", "CH", "IE"]
REGIONS = ["EU", "NA", "AP", "LA", "AF"]
WORDS = ["steel", "oak", "linen", "ceramic", "glass", "wool", "copper", "bamboo", "cotton", "stone"]
ITEMS = ["kettle", "chair", "lamp", "mug", "rug", "shelf", "vase", "bowl", "clock", "basket"]


def q(text):
    return "'" + text.replace("'", "''") + "'"


def money(cents):
    sign = "-" if cents < 0 else ""
    cents = abs(cents)
    return "%s%d.%02d" % (sign, cents // 100, cents % 100)


def main():
    rnd = Lcg(20261217)
    out = [open(os.path.join(HERE, "orders_schema.sql"), encoding="utf-8").read().rstrip("\n"), "",
           "-- Generated rows (make_orders.py).", ""]

    customers = range(100, 400)
    for cid in customers:
        name = "%s %s" % (FIRST[rnd.next(len(FIRST))], LAST[rnd.next(len(LAST))])
        local = LOCAL[rnd.next(len(LOCAL))]
        country = COUNTRIES[rnd.next(len(COUNTRIES))]
        region = REGIONS[rnd.next(len(REGIONS))]
        day = 1 + rnd.next(28)
        month = 1 + rnd.next(12)
        year = 2015 + rnd.next(10)
        notes = "NULL" if rnd.next(3) == 0 else q("Customer %d: %s" % (cid, WORDS[rnd.next(len(WORDS))]))
        out.append("INSERT INTO CUSTOMERS (CUSTOMER_ID, NAME, LOCAL_NAME, COUNTRY_CODE, REGION_CODE, EMAIL, "
                   "CREDIT_LIMIT, DISCOUNT_RATE, STATUS, CREATED_ON, FIRST_ORDER, NOTES) VALUES (%d, %s, N%s, N%s, %s, %s, "
                   "%s, 0.%05d, %s, TO_DATE('%04d-%02d-%02d %02d:%02d:%02d', 'YYYY-MM-DD HH24:MI:SS'), %s, %s);"
                   % (cid, q(name), q(local), q(country), q(region), q("c%d@example.org" % cid),
                      money(rnd.next(5000000)), rnd.next(100000), q("AS"[rnd.next(2)]), year, month, day,
                      rnd.next(24), rnd.next(60), rnd.next(60),
                      "NULL" if cid % 2 else "TO_DATE('%04d-%02d-01', 'YYYY-MM-DD')" % (year + 1, month), notes))

    prices = {}
    for pid in range(100, 300):
        title = "%s %s" % (WORDS[rnd.next(len(WORDS))], ITEMS[rnd.next(len(ITEMS))])
        price = 100 + rnd.next(99900)
        prices[pid] = price
        barcode = "".join("%02X" % rnd.next(256) for _ in range(1 + rnd.next(16)))
        out.append("INSERT INTO PRODUCTS (PRODUCT_ID, SKU, TITLE, UNIT_PRICE, WEIGHT_KG, VOLUME_L, RATING, "
                   "SCORE, BARCODE, STOCK_QTY) VALUES (%d, 'SKU-%04d', N%s, %s, %d.%d, %d.%03d, %d.5, %d.%04d, "
                   "HEXTORAW('%s'), %d);"
                   % (pid, pid, q(title), money(price), rnd.next(50), rnd.next(10), rnd.next(200),
                      rnd.next(1000), rnd.next(5), rnd.next(100), rnd.next(10000), barcode, rnd.next(1000)))

    line_count = 0
    for oid in range(100, 1600):
        cid = 100 + rnd.next(300)
        year = 2018 + rnd.next(7)
        month = 1 + rnd.next(12)
        day = 1 + rnd.next(28)
        hour = rnd.next(24)
        frac = rnd.next(1000000)
        lines = []
        total = 0
        for line_no in range(1, 2 + rnd.next(4)):
            pid = 100 + rnd.next(200)
            qty = 1 + rnd.next(9)
            total += qty * prices[pid]
            lines.append((line_no, pid, qty, prices[pid]))
        shipped = "NULL" if rnd.next(4) == 0 else \
            "TIMESTAMP '%04d-%02d-%02d %02d:30:00.%03d'" % (year, month, day, (hour + 5) % 24, rnd.next(1000))
        out.append("INSERT INTO ORDERS (ORDER_ID, CUSTOMER_ID, ORDERED_AT, SHIPPED_AT, DELIVERY_WINDOW, "
                   "TOTAL_AMOUNT, NOTE) VALUES (%d, %d, TIMESTAMP '%04d-%02d-%02d %02d:%02d:%02d.%06d', %s, "
                   "INTERVAL '%d %02d:00:00.000000' DAY TO SECOND, %s, %s);"
                   % (oid, cid, year, month, day, hour, rnd.next(60), rnd.next(60), frac, shipped,
                      rnd.next(10), rnd.next(24), money(total), "NULL" if rnd.next(2) else q("order %d" % oid)))
        for line_no, pid, qty, price in lines:
            out.append("INSERT INTO ORDER_LINES (ORDER_ID, LINE_NO, PRODUCT_ID, QUANTITY, UNIT_PRICE, LINE_TOTAL) "
                       "VALUES (%d, %d, %d, %d, %s, %s);" % (oid, line_no, pid, qty, money(price), money(qty * price)))
            line_count += 1

    for eid in range(100, 300):
        digits = "".join(str(rnd.next(10)) for _ in range(28))
        out.append("INSERT INTO LEDGER_ENTRIES (ENTRY_ID, ORDER_ID, AMOUNT, RAW_AMOUNT, BIG_COUNT, POSTED_ON) "
                   "VALUES (%d, %d, %s.%010d, %d.%d, %d, TO_DATE('2024-%02d-%02d', 'YYYY-MM-DD'));"
                   % (eid, 100 + rnd.next(1500), digits.lstrip("0") or "0", rnd.next(10 ** 9), rnd.next(10 ** 6),
                      rnd.next(1000), rnd.next(10 ** 18) * 10, 1 + rnd.next(12), 1 + rnd.next(28)))

    out.append("")
    out.append("COMMIT;")
    with open(os.path.join(HERE, "orders.sql"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
