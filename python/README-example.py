# Every message of a folder, with where its bytes were and what is wrong
# with them. Run from the repository: python3 python/README-example.py
import tabrix

with tabrix.open("tests/data/samples/one-message.dbx") as folder:
    print(folder.kind, len(folder), "messages")
    for m in folder:
        print(m.index, m.kind, m.size, "bytes in", len(m.segments), "segments")
        for position, length, cause, known in m.damage:
            print("  damage at", position, length, cause, "known" if known else "inferred")
        mail = m.email()  # an email.message.EmailMessage
        print("  Subject:", mail["subject"])
