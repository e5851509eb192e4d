"""Stand-in for the Interactive Brokers client package in the tests: loading a
robot needs nothing absent from this machine, and nothing here connects."""


class IB:
    def connect(self, *args, **kw):
        raise ConnectionRefusedError("las pruebas no conectan con Interactive Brokers")
