"""Documents the load scripts sign, made in memory."""


def one_page_pdf(text, extra_stream_bytes=0):
    """One page of Helvetica text; with extra_stream_bytes, an unused stream of that many
    letters, to make a large document of the same shape."""
    content = b"BT /F1 12 Tf 72 720 Td (%s) Tj ET" % text.encode()
    bodies = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    if extra_stream_bytes:
        filler = bytes(65 + (i * 7919) % 26 for i in range(extra_stream_bytes))
        bodies.append(b"<< /Length %d >>\nstream\n" % len(filler) + filler + b"\nendstream")
    out = b"%PDF-1.7\n"
    offsets = []
    for number, body in enumerate(bodies, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(bodies) + 1, xref)
    return out
